// The request loop: one command read, executed and answered at a time.
#pragma once

class PCommand;
class PTransportStream;
class TAMBnetHandler;

// Runs until TAMBserverControl::pscVTermType is not 0.
void processLoop(TAMBnetHandler* handler);

// Reads one identified object as the current command; an object that is not
// a command is deleted and leaves the pointer null.
PTransportStream& operator>>(PTransportStream& s, PCommand*& cmd);

// How many more thrown answers the session survives (1 at start).
extern int thrownAnswerBudget;

// Error numbers of the answers the loop gives itself (system-side numbers):
//   a request before a successful login:         m_Win32errNum 1245, text "Login required"
//   an object that is not a command, or null:    m_Win32errNum 87,   text "Not a command"
