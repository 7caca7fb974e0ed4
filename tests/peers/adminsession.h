// The administration client's side of a secure session, for tests and the
// demo: session request and key exchange through the independent transport
// client (tpipclient.h), then one request object out, one answer object
// back, as the graphical client does it. Objects are the catalogue's own
// classes, written and read through in-memory object streams.
//
//   AdminSession s(fd);
//   if (!s.Open()) ... s.Error();
//   PCmdInitConnection init;
//   std::unique_ptr<PIdentifiedObject> a(s.Request(&init));
//
// AdminScript runs one request per script line (see adminclient.cpp) and
// prints what the client sees; later requests are one more step each.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "PCommand.h"
#include "catfile.h"
#include "catgroup.h"
#include "catuser.h"

class PTxHost;
class PTxVESK;
#include "tpipclient.h"

class AdminSession {
public:
    explicit AdminSession(int fd, int timeoutMs = 10000);
    // Session request on the core service and a key exchange (three DES parts).
    bool Open();
    // Sends cmd and returns the answer object (the caller owns it), or null
    // with Error() telling why.
    PIdentifiedObject* Request(PIdentifiedObject* cmd);
    // The answer as a PAnswer (null when it is none); takes ownership of o.
    static std::unique_ptr<PAnswer> AsAnswer(PIdentifiedObject* o);
    const std::string& Error() const { return error_; }
    // The secure transport under the session, for tests that cut it short.
    tpiptest::Client& Transport() { return client_; }

private:
    tpiptest::Client client_;
    std::string error_;
};

// Runs scripted steps over a session; every step prints its request and the
// answer as the client sees it.
class AdminScript {
public:
    AdminScript(AdminSession& s, std::ostream& out) : s_(s), out_(out) {}
    // One step: the words of a script line. False when the step could not be
    // run at all (a bad line or a broken session); a refused request is a
    // step that ran.
    bool Step(const std::vector<std::string>& words);
    // Every line of the file; false at the first step that could not run.
    bool RunFile(const std::string& path);
    // The answer of the last step (null when it had none).
    PAnswer* Last() const { return last_.get(); }
    // The one-line account of what ran: steps, answers accepted and refused.
    std::string Summary() const;
    int Steps() const { return steps_; }
    int Accepted() const { return accepted_; }
    int Refused() const { return refused_; }

private:
    bool Send(PIdentifiedObject* cmd);
    std::unique_ptr<PTxUser> ReadUser(const std::string& name);
    bool Edit(PTxUser& u, const std::string& assignment);
    bool EditGroup(PTxGroup& g, const std::string& assignment);
    bool EditFile(PTxFile& f, const std::string& assignment);
    // The stored object of that class and name as the client reads it (the
    // caller owns it), or null.
    PTxObject* ReadObject(const char* cls, const std::string& name, const PFakeTypeInfo& type);
    bool EditHost(PTxHost& h, const std::string& assignment);
    bool EditSettings(PTxVESK& s, const std::string& assignment);
    void PrintAnswer(const PAnswer& a);
    void PrintObject(const PTxObject& o);
    bool EditObject(PTxObject& o, const std::string& assignment);
    bool ObjectStep(const std::vector<std::string>& w);

    AdminSession& s_;
    std::ostream& out_;
    std::unique_ptr<PAnswer> last_;
    int steps_ = 0, accepted_ = 0, refused_ = 0;
};

// A line split into words; double quotes keep blanks; '#' starts a remark.
std::vector<std::string> AdminScriptWords(const std::string& line);
