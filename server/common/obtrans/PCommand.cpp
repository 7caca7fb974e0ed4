// PAnswer, PCommand and the internal-check routine.
#include "PCommand.h"

#include "PKGLOGdebug.h"

#include <cstdio>

// Defines the serialization of the reply and request roots and turns a failed internal check into
// a thrown PAnswer.
P_IMPLEMENT_IDENTIFIED(PAnswer, PIdentifiedObject)
P_IMPLEMENT_TYPE(PCommand, PIdentifiedObject)

PAnswer::PAnswer(int win32err, int qverr, const char* text)
    : m_ok((win32err == 0 && qverr == 0) ? 1 : 0), m_Win32errNum(win32err), m_QVerrNum(qverr) {
    if (text)
        m_errorParam.AddTail(text);
}

PAnswer::~PAnswer() {}

void PAnswer::Serialize(PTransportStream& s) {
    PIdentifiedObject::Serialize(s);
    // Serialize runs for reading and for writing, so this order is the wire layout and both peers
    // must agree on it.
    s.Xfer(m_ok).Xfer(m_Win32errNum).Xfer(m_QVerrNum).Xfer(m_errorParam).Xfer(m_logging);
}

PCommand::~PCommand() {}
void PCommand::Serialize(PTransportStream& s) {
    PIdentifiedObject::Serialize(s);
}

void AssertFailed(const char* expr, const char* unit, int line) {
    char buf[1024];
    // snprintf cuts a longer result to 1023 characters.
    std::snprintf(buf, sizeof(buf), "Server Assert failed: %s, file %s, line %d", expr ? expr : "",
                  unit ? unit : "", line);
    PLD_LOG(buf);
    // Thrown as a heap pointer: the catcher must delete it. The non-zero error number makes m_ok
    // 0.
    throw new PAnswer(WIN_E_ASSERT, 0, buf);
}
