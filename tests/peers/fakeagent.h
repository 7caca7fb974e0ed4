// A fake of the product's agent for tests: a TCP server on 127.0.0.1 that
// speaks the agent channel (24-byte headers, scrambled payloads), takes the
// identity record, answers the login, decodes every command and answers it
// as scripted. Usable in-process (start it, script it, run the code under
// test, read Commands()) and as the executable fake_agent.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lclogin.h"
#include "lngxdr.h"

// One property of a reply entry, with its values already laid out as the
// decoder's records.
class FakeProp {
public:
    static FakeProp Str(const std::string& name, const std::vector<std::string>& values);
    // Scalar types: 2 int, 3/4 with element size 1, 2 or 4, 5/22 u16, 9/14/21/30/32 u32, 24 char.
    static FakeProp Scalar(const std::string& name, uint8_t type, uint16_t elemSize,
                           const std::vector<int64_t>& values);
    static FakeProp Oid(const std::string& name,
                        const std::vector<std::pair<std::string, std::string>>& classAndName);
    static FakeProp Gconn(const std::string& name, const std::vector<ExGconn>& values); // char* fields copied
    static FakeProp Acl(const std::string& name, const std::vector<ExACL>& values);
    static FakeProp Pacl(const std::string& name, const std::vector<ExPACL>& values);
    static FakeProp Records(const std::string& name, uint8_t type, const void* records, size_t recSize,
                            size_t count);

    std::string name;
    uint8_t type = 0;
    uint16_t elemSize = 0;
    std::vector<std::string> strs; // type 0
    // Other types, one record each; text fields hold 1 + an index into keep
    // (0 = absent) and are resolved when the reply is encoded.
    std::vector<std::vector<char>> recs;
    std::vector<std::string> keep;
};

// The offsets of the text fields (char*) of a record type, in FakeProp::recs.
std::vector<size_t> FakeRecordTextFields(uint8_t type);

struct FakeEntry {
    std::string cls;
    bool hasName = true;
    std::string name;
    std::vector<FakeProp> props;
};

struct FakeError {
    int32_t major = 0;
    std::vector<std::string> majArgs; // the decoder refuses more than 2
    int32_t minor = 0;
    std::vector<std::string> minArgs;
    int32_t step = 0;
};

struct FakeReply {
    int32_t status = 0;
    std::vector<FakeError> errors;
    std::vector<FakeEntry> entries;
    int entriesPerChunk = 0;   // 0: sized as the agent's writer does
    int closeAfterChunks = -1; // close the connection after this many chunks
    bool closeBeforeReply = false;
    bool silent = false;                  // never answer (the connection stays open)
    std::vector<std::string> rawPayloads; // sent as they are instead of an encoded reply
    std::string rawBytes;                 // written to the socket as they are (no header)
};

struct FakeCmdProp {
    std::string name;
    bool hasValue = false;
    std::string value;
    int32_t op = 0;
};

struct FakeCommand {
    bool scrambled = false;
    int32_t op = 0;
    int32_t target = 0;
    uint32_t firstWord = 0;
    std::string cls;
    std::vector<std::string> objs;
    std::vector<FakeCmdProp> props;
    bool hasText = false;
    std::string text;
    bool hasUser = false;
    std::string user;
    std::string interp;
    std::string Json() const;
};

// What the agent does with one received message: the reply chunks (payloads,
// not scrambled) and how the connection goes on.
struct FakeExchange {
    std::vector<std::string> chunks;
    int closeAfterChunks = -1;     // close after this many chunks
    bool closeBeforeReply = false; // close without answering
    bool silent = false;           // never answer
    std::string rawBytes;          // written to the socket as they are
    bool hangup = false;           // close after the reply
};

struct FakeLogin {
    bool scrambled = false;
    uint32_t length = 0;
    LC_CLIENT_ID id; // integers in host order
    std::string Json() const;
};

class FakeStore;

class FakeAgent {
public:
    enum LoginMode { kAccept, kVersion, kRefuse, kClose };

    FakeAgent();
    ~FakeAgent();
    // Listens on addr:port (0 = a free port); false when it cannot.
    bool Start(uint16_t port = 0, const char* addr = "127.0.0.1");
    void Stop();
    uint16_t Port() const { return port_; }

    // Login answer: accept, accept telling a version, refuse (one error record),
    // or close. refuseFirst > 0 refuses that many logins before answering with mode.
    void SetLogin(LoginMode mode, const std::string& version = "", int refuseFirst = 0);
    // Replies are chosen by the first rule whose wildcard pattern (as the
    // product's match) fits the command text and that has uses left (-1: no limit).
    void AddRule(const std::string& pattern, const FakeReply& reply, int uses = -1);
    void SetDefault(const FakeReply& reply);
    void ClearRules();
    // Commands that no rule matches are applied to the store and answered from
    // it (fakestore.h) instead of getting the default reply; null detaches it.
    void SetStore(FakeStore* store);
    // Replies scrambled when the command came scrambled (default), or never.
    void SetScrambleReplies(bool on) { scrambleReplies_ = on; }
    // Each decoded message is also appended, as one JSON line, to this file.
    void SetLogFile(const std::string& path) { logPath_ = path; }

    std::vector<FakeCommand> Commands();
    std::vector<FakeLogin> Logins();
    int Connections();
    // Waits (bounded) until n commands have been decoded.
    bool WaitCommands(size_t n, int timeoutMs);
    bool WaitLogins(size_t n, int timeoutMs);

    // Encodes a reply into chunk payloads (not scrambled) as this agent sends them.
    static std::vector<std::string> EncodeReply(const FakeReply& r);

    // The agent's answer to an identity record and to a packed command, as the
    // socket server and the in-process link (fakeagentlink.h) both play them.
    FakeExchange AnswerLogin(const std::string& payload, bool scrambled);
    FakeExchange AnswerCommand(const std::string& payload, bool scrambled);
    static FakeCommand DecodeCommand(const std::string& payload, bool scrambled, bool* ok);

private:
    void Run();
    void Serve(int fd);
    bool Play(int fd, const FakeExchange& x, bool scramble);
    bool ChooseReply(const FakeCommand& fc, FakeReply* reply);
    bool ReadMsg(int fd, std::string* payload, bool* scrambled);
    bool SendMsg(int fd, const std::string& payload, bool scramble);
    void Log(const std::string& line);

    std::mutex mu_;
    std::condition_variable cv_;
    std::thread thr_;
    std::vector<std::thread> conns_; // one per connection, joined by Stop
    std::atomic<bool> stop_{false};
    int lfd_ = -1;
    int wake_[2] = {-1, -1};
    uint16_t port_ = 0;
    LoginMode loginMode_ = kAccept;
    std::string version_;
    int refuseFirst_ = 0;
    struct Rule {
        std::string pattern;
        FakeReply reply;
        int uses;
    };
    std::vector<Rule> rules_;
    FakeReply default_;
    bool scrambleReplies_ = true;
    std::string logPath_;
    FakeStore* store_ = nullptr;
    std::vector<FakeCommand> cmds_;
    std::vector<FakeLogin> logins_;
    int connections_ = 0;
};

// Reads a script for the executable (see fakeagent_script.cpp); false with a
// message on a syntax error.
bool FakeAgentLoadScript(FakeAgent& agent, const std::string& path, std::string* err);

// The script's parts that the store's seed file shares: a line split into
// words ('#' starts a remark, double quotes keep blanks), and one property
// line (str, scalar, oid, gconn, acl, ...) appended to props; false with the
// reason when the line is none of them.
std::vector<std::string> FakeScriptTokens(const std::string& line);
bool FakeScriptProp(const std::vector<std::string>& t, std::vector<FakeProp>* props, std::string* why);
