// The two roots of the client protocol: PCommand (a request) and PAnswer (the
// reply), and the error numbers answers carry.
#pragma once

#include "PCollect.h"
#include "PTransport.h"

#include <cstdint>

// Application error numbers (m_QVerrNum).
enum : int32_t {
    E_DBCHANGED = 0xE002,
    E_INTERNAL = 0xE003,
    E_NODEFACC = 0xE005,
    TAMB_E_NOSERVICES = 0xE006,
    E_UNTOUCHABLEUID = 0xE00C,
    E_UNTOUCHABLEGID = 0xE00D,
    E_NOTRUNNING = 0xE00E,
};

// System-side (Windows-style) numbers (m_Win32errNum) used by the frame.
enum : int32_t {
    WIN_E_ASSERT = 1208,      // failed internal check
    WIN_E_BADLOGIN = 86,      // wrong user name or password
    WIN_E_NOTCOMMAND = 87,    // request object is not a command (or null)
    WIN_E_NOTLOGGEDON = 1245, // request before a successful login
};

class PAnswer : public PIdentifiedObject {
    P_DECLARE_TYPE(PAnswer)
public:
    // m_ok is 1 exactly when both numbers are 0; a non-null text becomes the
    // only element of m_errorParam. Code that changes the numbers afterwards
    // sets m_ok itself.
    PAnswer(int win32err = 0, int qverr = 0, const char* text = nullptr);
    PAnswer(const PAnswer&) = default;
    PAnswer& operator=(const PAnswer&) = default;
    ~PAnswer() override;
    // m_ok, m_Win32errNum, m_QVerrNum (4-byte ints), m_errorParam, m_logging.
    void Serialize(PTransportStream& s) override;

    int32_t m_ok;
    int32_t m_Win32errNum;
    int32_t m_QVerrNum;
    PStringList m_errorParam;
    PStringList m_logging;
};

class PCommand : public PIdentifiedObject {
    P_DECLARE_TYPE(PCommand)
public:
    PCommand() = default;
    PCommand(const PCommand&) = default;
    PCommand& operator=(const PCommand&) = default;
    ~PCommand() override;
    // Reads and writes nothing: a command's body is its own class's fields.
    void Serialize(PTransportStream& s) override;
    // Carries out the request; returns a new answer (never null) owned by the
    // caller. An executor that must abandon the request throws a PAnswer*.
    virtual PAnswer* Execute() = 0;
};
