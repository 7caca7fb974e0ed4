// The request loop.
#include "TAMBloop.h"

#include "PCommand.h"
#include "PKGLOGdebug.h"
#include "SessionLogin.h"
#include "TAMBnetHandler.h"
#include "TAMBserverControl.h"
#include "obstream.h"

#include <cstring>

#define UNIT "TAMBloop"

int thrownAnswerBudget = 1;

PTransportStream& operator>>(PTransportStream& s, PCommand*& cmd) {
    PIdentifiedObject* obj = nullptr;
    s >> obj;
    if (obj && obj->IsKindOf(&PCommand::fakeTypeInfo)) {
        cmd = static_cast<PCommand*>(obj);
    } else {
        delete obj;
        cmd = nullptr;
    }
    return s;
}

namespace {

// Before a login only connection start and login are served, and both are
// small: a larger request is refused by the reader before it takes memory.
constexpr size_t kMaxRequestBeforeLogin = 64 * 1024;

// Sets the reader's caps for the next request: the standard caps once the
// session is logged in, the small pre-login cap before.
void setRequestCaps(PTransportStream* in, bool loggedIn) {
    size_t object = loggedIn ? size_t(PTS_DEFAULT_MAX_OBJECT) : kMaxRequestBeforeLogin;
    size_t item = loggedIn ? size_t(PTS_DEFAULT_MAX_ITEM) : kMaxRequestBeforeLogin;
    in->SetReadLimits(item, object, in->GetMaxNesting());
}

// Connection start and login are the only requests served before a login of
// the session has succeeded. Both are protocol classes; they are told apart
// by their registered class name.
bool servedBeforeLogin(PCommand& cmd) {
    const char* name = PTransportFactoryBase::ClassName(cmd);
    return name && (std::strcmp(name, "PCmdInitConnection") == 0 || std::strcmp(name, "PCmdLogin") == 0);
}

// Sends an answer thrown by an executor or a failed check after resetting the
// output stream, and decides whether the session survives it.
void handleThrownAnswer(PAnswer* a, PTransportStream* out) {
    PLD_LOG("Caught a PAnswer:  m_ok=" << a->m_ok << " Win32errNum=" << a->m_Win32errNum
                                       << " QVerrNum=" << a->m_QVerrNum);
    try {
        if (out->ResetStream()) {
            *out << static_cast<PIdentifiedObject*>(a);
        } else {
            PLD_LOG("Can't reset transport stream.");
            thrownAnswerBudget = 0;
        }
    } catch (PAnswer* b) {
        // A check failed while the answer was written: the session ends.
        delete b;
        delete a;
        TAMBserverControl::pscVTermType = TAMBserverControl::PSC_ABRUPT;
        return;
    } catch (...) {
        delete a;
        TAMBserverControl::pscVTermType = TAMBserverControl::PSC_ABRUPT;
        return;
    }
    int qverr = a->m_QVerrNum;
    delete a;
    if (qverr == E_NOTRUNNING) {
        TAMBserverControl::pscVTermType = TAMBserverControl::PSC_ABRUPT;
        return;
    }
    int budget = thrownAnswerBudget--;
    if (budget <= 0)
        TAMBserverControl::pscVTermType = TAMBserverControl::PSC_ABRUPT;
}

} // namespace

void processLoop(TAMBnetHandler* handler) {
    TAMBserverControl control;
    PLD_LOG("Setting standard network streams");
    PTransportStream* in = handler ? handler->pnhInStreamP : nullptr;
    PTransportStream* out = handler ? handler->pnhOutStreamP : nullptr;
    PLD_LOG("Starting run loop...");
    if (!in || !out) {
        TAMBserverControl::pscVTermType = TAMBserverControl::PSC_ABRUPT;
        return;
    }

    PCommand* cmd = nullptr;
    PAnswer* answer = nullptr;
    while (TAMBserverControl::pscVTermType == TAMBserverControl::PSC_RUN) {
        delete cmd;
        cmd = nullptr;
        delete answer;
        answer = nullptr;
        try {
            setRequestCaps(in, tambLoginDone());
            *in >> cmd;
            if (!cmd) {
                // A null object, or one that is not a command: not executed.
                answer = new PAnswer(WIN_E_NOTCOMMAND, 0, "Not a command");
            } else if (!tambLoginDone() && !servedBeforeLogin(*cmd)) {
                answer = new PAnswer(WIN_E_NOTLOGGEDON, 0, "Login required");
            } else {
                answer = cmd->Execute();
                PASSERT(UNIT, answer != NULL);
            }
            *out << static_cast<PIdentifiedObject*>(answer);
        } catch (PTransportException& e) {
            if (e.error == TE_CHANNEL) {
                PLD_LOG("TRANSPORT STREAM EXCEPTION: " << e.detail);
            } else {
                PLD_LOG("TRANSPORT EXCEPTION: " << static_cast<int>(e.error) << "/" << e.detail);
            }
            if (e.fatal)
                TAMBserverControl::pscVTermType = TAMBserverControl::PSC_ABRUPT;
        } catch (PAnswer* a) {
            handleThrownAnswer(a, out);
        } catch (...) {
            PLD_LOG("Caught an unexpected exception");
            TAMBserverControl::pscVTermType = TAMBserverControl::PSC_ABRUPT;
        }
    }
    delete answer;
    delete cmd;
}
