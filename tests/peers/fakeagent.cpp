/*
 * Runs a TCP server that plays an agent to a client under test: one login message per connection,
 * then commands until either side ends it. Serve drives a connection: ReadMsg takes a framed
 * message, AnswerLogin or AnswerCommand records it and turns it into an exchange, and Play sends
 * that exchange or ends the connection. Replies are built from properties whose texts are held as
 * tags until Built resolves them into the C structures that EncodeReply packs. The settings,
 * rules, records of what arrived and connection threads are shared under mu_, and cv_ wakes
 * callers waiting for a login or command. Stop ends the accept thread before it joins the
 * connection threads.
 */
#include "fakeagent.h"

#include "fakestore.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "testscramble.h"
#include "vutil.h"

// Gives the offsets of the char* members in a record of this type. The property makers store tags
// at these places and Built swaps them for real pointers, so both sides must agree on this table.
// A type that is not listed is treated as plain bytes and its records are copied unchanged.
std::vector<size_t> FakeRecordTextFields(uint8_t type) {
    switch (type) {
    case 1:
        return {offsetof(ExOID, pClass), offsetof(ExOID, pOName)};
    case 6:
        return {offsetof(ExGconn, pGName), offsetof(ExGconn, AuName)};
    case 10:
        return {offsetof(ExACL, pClass), offsetof(ExACL, pName)};
    case 11:
        return {offsetof(ExPACL, pClass), offsetof(ExPACL, pName), offsetof(ExPACL, pProgram)};
    case 34:
        return {offsetof(ExLOGINFO, str1), offsetof(ExLOGINFO, str2)};
    default:
        return {};
    }
}

namespace {

// Stores a copy of the text and returns its 1-based position in keep, disguised as a pointer; null
// stays null. The first text kept gives 1, which Built reads back as keep[0]. A position stays
// right when keep grows or the property is copied, where an address would not. The result must
// never be dereferenced.
char* tag_of(std::vector<std::string>& keep, const char* s) {
    if (!s)
        return nullptr;
    keep.emplace_back(s);
    return reinterpret_cast<char*>(static_cast<uintptr_t>(keep.size()));
}

// The record is copied byte by byte, so T must be a plain C structure, with its text members
// already replaced by tags.
template <typename T> void add_rec(FakeProp& p, const T& v) {
    std::vector<char> r(sizeof(T));
    std::memcpy(r.data(), &v, sizeof(T));
    p.recs.push_back(std::move(r));
}

// True when poll reports anything on fd, a hangup or error included, so that the caller's next
// recv finds out which. A timeout and a failed poll both give false. An interrupted wait starts
// again with the full timeout.
bool io_wait(int fd, short ev, int ms) {
    pollfd p = {fd, ev, 0};
    for (;;) {
        int r = poll(&p, 1, ms);
        if (r > 0)
            return true;
        if (r == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

// Reads exactly n bytes or fails: the peer closing early, a socket error or a stop request gives
// false, possibly with part of buf filled. Waiting in slices of 100 ms lets the thread notice stop
// while the client is quiet.
bool read_all(int fd, void* buf, size_t n, const std::atomic<bool>& stop) {
    char* p = static_cast<char*>(buf);
    while (n) {
        if (stop)
            return false;
        if (!io_wait(fd, POLLIN, 100))
            continue;
        ssize_t r = recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool write_all(int fd, const void* buf, size_t n) {
    const char* p = static_cast<const char*>(buf);
    while (n) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error return; otherwise SIGPIPE could end the whole test
        // process.
        ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

std::string json_str(const std::string& s) {
    std::string o = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            o += '\\';
            o += static_cast<char>(c);
        } else if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            o += b;
        } else {
            o += static_cast<char>(c);
        }
    }
    return o + "\"";
}

// Everything one encoded reply points to, kept alive while it is coded.
struct Built {
    CMD_STAT st{};
    std::vector<LANG_ERR> errs;
    std::vector<LANG_ERR*> errPtrs;
    Q_INFO qi{};
    std::vector<Q_ENT> ents;
    std::vector<std::vector<tagENTDAT>> props;
    std::vector<std::vector<void*>> lists;
    std::vector<std::vector<char>> recs;
    // A deque does not move its elements when it grows at the end, so the pointers handed out by
    // text() stay valid. In a vector, short strings would move together with their characters.
    std::deque<std::string> texts;

    char* text(const std::string& s) {
        texts.push_back(s);
        return const_cast<char*>(texts.back().c_str());
    }

    // Builds the structures in two passes: the first copies texts and records, the second links
    // the arrays. The pointers lead into this object's own containers, so it must outlive the
    // encoding.
    explicit Built(const FakeReply& r) {
        errs.resize(r.errors.size());
        for (size_t i = 0; i < r.errors.size(); ++i) {
            const FakeError& e = r.errors[i];
            LANG_ERR& l = errs[i];
            std::memset(&l, 0, sizeof l);
            l.major = e.major;
            l.minor = e.minor;
            l.step = e.step;
            l.nMajArgs = static_cast<int32_t>(e.majArgs.size());
            l.nMinArgs = static_cast<int32_t>(e.minArgs.size());
            for (size_t k = 0; k < e.majArgs.size() && k < LNG_ERR_MAXARGS; ++k)
                l.majArgs[k] = text(e.majArgs[k]);
            for (size_t k = 0; k < e.minArgs.size() && k < LNG_ERR_MAXARGS; ++k)
                l.minArgs[k] = text(e.minArgs[k]);
        }
        // Addresses are taken only after errs has its final size; a later resize could leave them
        // dangling.
        for (LANG_ERR& l : errs)
            errPtrs.push_back(&l);
        st.count = static_cast<uint32_t>(errs.size());
        st.errs = errPtrs.empty() ? nullptr : errPtrs.data();
        ents.resize(r.entries.size());
        props.resize(r.entries.size());
        size_t nlists = 0;
        for (const FakeEntry& e : r.entries)
            nlists += e.props.size();
        lists.reserve(nlists);
        for (size_t i = 0; i < r.entries.size(); ++i) {
            const FakeEntry& fe = r.entries[i];
            Q_ENT& q = ents[i];
            std::memset(&q, 0, sizeof q);
            std::snprintf(q.szClass, sizeof q.szClass, "%s", fe.cls.c_str());
            // A null name and an empty name are different on the wire, so hasName decides rather
            // than the text.
            q.pOName = fe.hasName ? text(fe.name) : nullptr;
            for (const FakeProp& fp : fe.props) {
                tagENTDAT d;
                std::memset(&d, 0, sizeof d);
                d.pName = text(fp.name);
                d.cPType = fp.type;
                d.usElemSize = fp.elemSize;
                // One list is added for each property, empty or not, in entry and then property
                // order. The second pass counts on that order to find the list again.
                lists.emplace_back();
                std::vector<void*>& l = lists.back();
                if (fp.type == 0) {
                    for (const std::string& s : fp.strs)
                        l.push_back(text(s));
                    size_t longest = 0;
                    for (const std::string& s : fp.strs)
                        longest = std::max(longest, s.size());
                    // An element size of 0 asks for one derived from the values: the longest text
                    // plus 8, at most 65535. The values "ab" and "staff" give 5 + 8 = 13.
                    if (d.usElemSize == 0)
                        d.usElemSize = static_cast<uint16_t>(std::min<size_t>(longest + 8, 0xffff));
                } else {
                    for (const std::vector<char>& rec : fp.recs) {
                        // The tags are resolved in a copy, so the FakeProp keeps its own and the
                        // same reply can be encoded again.
                        recs.push_back(rec);
                        std::vector<char>& c = recs.back();
                        for (size_t off : FakeRecordTextFields(fp.type)) {
                            char* tag;
                            std::memcpy(&tag, c.data() + off, sizeof tag);
                            // Turns a tag back into a text: 0 stays null and 2 means keep[1]. The
                            // bytes go through memcpy because the record is held as a plain char
                            // buffer.
                            uintptr_t idx = reinterpret_cast<uintptr_t>(tag);
                            char* res = idx ? text(fp.keep[idx - 1]) : nullptr;
                            std::memcpy(c.data() + off, &res, sizeof res);
                        }
                    }
                }
                d.nPVQty = static_cast<uint32_t>(fp.type == 0 ? fp.strs.size() : fp.recs.size());
                props[i].push_back(d);
            }
        }
        // Record pointers only once every record is in place.
        size_t li = 0, ri = 0;
        // Walks the entries in the same order as the first pass. li moves on for each property, ri
        // only for records. With a text property followed by one of two records, list 0 is already
        // filled and list 1 receives recs[0] and recs[1].
        for (size_t i = 0; i < r.entries.size(); ++i) {
            for (size_t k = 0; k < r.entries[i].props.size(); ++k, ++li) {
                const FakeProp& fp = r.entries[i].props[k];
                if (fp.type != 0)
                    for (size_t v = 0; v < fp.recs.size(); ++v)
                        lists[li].push_back(recs[ri++].data());
                props[i][k].pPVList = lists[li].empty() ? nullptr : lists[li].data();
            }
            ents[i].nProps = static_cast<uint32_t>(props[i].size());
            ents[i].pProps = props[i].empty() ? nullptr : props[i].data();
        }
        qi.size = static_cast<uint32_t>(ents.size());
        qi.pEnt = ents.empty() ? nullptr : ents.data();
        qi.nAlloc = qi.size;
    }
};

} // namespace

// ---- properties ----

FakeProp FakeProp::Str(const std::string& name, const std::vector<std::string>& values) {
    FakeProp p;
    p.name = name;
    p.type = 0;
    p.strs = values;
    return p;
}

// The width of a stored value comes from lng_FindValueType, or is 4 bytes when that leaves it at
// 0. A nonzero elemSize changes only the size declared in the property, not the width of the
// records.
FakeProp FakeProp::Scalar(const std::string& name, uint8_t type, uint16_t elemSize,
                          const std::vector<int64_t>& values) {
    FakeProp p;
    p.name = name;
    p.type = type;
    size_t rec = 0;
    lng_FindValueType(type, elemSize, nullptr, &rec);
    p.elemSize = elemSize ? elemSize : static_cast<uint16_t>(rec ? rec : 4);
    for (int64_t v : values) {
        std::vector<char> r(rec ? rec : 4);
        // A value is cut to the width of its record: 300 in a one-byte record is stored as 44.
        if (r.size() == 1) {
            char c = static_cast<char>(v);
            std::memcpy(r.data(), &c, 1);
        } else if (r.size() == 2) {
            uint16_t s = static_cast<uint16_t>(v);
            std::memcpy(r.data(), &s, 2);
        } else {
            uint32_t u = static_cast<uint32_t>(v);
            std::memcpy(r.data(), &u, 4);
        }
        p.recs.push_back(r);
    }
    return p;
}

FakeProp FakeProp::Oid(const std::string& name,
                       const std::vector<std::pair<std::string, std::string>>& vals) {
    FakeProp p;
    p.name = name;
    p.type = 1;
    p.elemSize = sizeof(ExOID);
    for (const auto& cn : vals) {
        ExOID o{};
        o.pClass = tag_of(p.keep, cn.first.c_str());
        // An empty object name becomes a null pointer, while an empty class name stays an empty
        // text.
        o.pOName = cn.second.empty() ? nullptr : tag_of(p.keep, cn.second.c_str());
        add_rec(p, o);
    }
    return p;
}

namespace {
// A property of records of one kind; keepTexts copies a record's texts into
// the property (the caller's may go away) before the record is added.
template <class Rec, class KeepTexts>
FakeProp record_prop(const std::string& name, uint8_t type, const std::vector<Rec>& values,
                     KeepTexts keepTexts) {
    FakeProp p;
    p.name = name;
    p.type = type;
    p.elemSize = sizeof(Rec);
    // Each record is taken by value, so putting tags into it leaves the caller's record as it was.
    for (Rec r : values) {
        keepTexts(p, r);
        add_rec(p, r);
    }
    return p;
}
} // namespace

// The members tagged here must be the ones FakeRecordTextFields lists for type 6, since Built
// reads those places as positions in keep. A real pointer left there would be used as an index.
// The same holds for the other record kinds below.
FakeProp FakeProp::Gconn(const std::string& name, const std::vector<ExGconn>& values) {
    return record_prop(name, 6, values, [](FakeProp& p, ExGconn& g) {
        g.pGName = tag_of(p.keep, g.pGName);
        g.AuName = tag_of(p.keep, g.AuName);
    });
}

FakeProp FakeProp::Acl(const std::string& name, const std::vector<ExACL>& values) {
    return record_prop(name, 10, values, [](FakeProp& p, ExACL& a) {
        a.pClass = tag_of(p.keep, a.pClass);
        a.pName = tag_of(p.keep, a.pName);
    });
}

FakeProp FakeProp::Pacl(const std::string& name, const std::vector<ExPACL>& values) {
    return record_prop(name, 11, values, [](FakeProp& p, ExPACL& a) {
        a.pClass = tag_of(p.keep, a.pClass);
        a.pName = tag_of(p.keep, a.pName);
        a.pProgram = tag_of(p.keep, a.pProgram);
    });
}

// Takes count records of recSize bytes lying one after another. For a type with text members, each
// of those pointers must be null or lead to a terminated string, because it is read here.
FakeProp FakeProp::Records(const std::string& name, uint8_t type, const void* records, size_t recSize,
                           size_t count) {
    FakeProp p;
    p.name = name;
    p.type = type;
    p.elemSize = static_cast<uint16_t>(recSize);
    const char* b = static_cast<const char*>(records);
    for (size_t i = 0; i < count; ++i) {
        std::vector<char> r(b + i * recSize, b + (i + 1) * recSize);
        // Texts of the record are copied now; the caller's may go away.
        for (size_t off : FakeRecordTextFields(type)) {
            if (off + sizeof(char*) > r.size())
                continue;
            char* text;
            std::memcpy(&text, r.data() + off, sizeof text);
            char* tag = tag_of(p.keep, text);
            std::memcpy(r.data() + off, &tag, sizeof tag);
        }
        p.recs.push_back(std::move(r));
    }
    return p;
}

// ---- JSON of decoded messages ----

std::string FakeCommand::Json() const {
    std::string o = "{\"kind\":\"command\",\"scrambled\":" + std::string(scrambled ? "true" : "false");
    o += ",\"op\":" + std::to_string(op) + ",\"target\":" + std::to_string(target);
    o += ",\"class\":" + json_str(cls) + ",\"objs\":[";
    for (size_t i = 0; i < objs.size(); ++i)
        o += (i ? "," : "") + json_str(objs[i]);
    o += "],\"props\":[";
    for (size_t i = 0; i < props.size(); ++i) {
        o += i ? "," : "";
        // A property without a value is written as null, which keeps it apart from one with an
        // empty value. Text and user below follow the same rule.
        o += "{\"name\":" + json_str(props[i].name) +
             ",\"value\":" + (props[i].hasValue ? json_str(props[i].value) : "null") +
             ",\"op\":" + std::to_string(props[i].op) + "}";
    }
    o += "],\"text\":" + (hasText ? json_str(text) : "null") +
         ",\"user\":" + (hasUser ? json_str(user) : "null");
    o += ",\"interp\":" + json_str(interp) + "}";
    return o;
}

std::string FakeLogin::Json() const {
    std::string o = "{\"kind\":\"login\",\"scrambled\":" + std::string(scrambled ? "true" : "false");
    o += ",\"length\":" + std::to_string(length);
    // The identity fields are fixed arrays filled straight from the network and may lack a
    // terminating NUL, so strnlen bounds each by its array.
    o += ",\"program\":" + json_str(std::string(id.program, strnlen(id.program, sizeof id.program)));
    o += ",\"admin\":" + json_str(std::string(id.admin, strnlen(id.admin, sizeof id.admin)));
    o += ",\"host\":" + json_str(std::string(id.host, strnlen(id.host, sizeof id.host)));
    o += ",\"agentUser\":" + json_str(std::string(id.agentUser, strnlen(id.agentUser, sizeof id.agentUser)));
    o += ",\"pid\":" + std::to_string(id.pid) + "}";
    return o;
}

// ---- the server ----

FakeAgent::FakeAgent() = default;
FakeAgent::~FakeAgent() {
    Stop();
}

// Port 0 lets the system choose a free port, and a null addr means the loopback address. The
// socket is already listening when this returns true, so a client may connect at once, even before
// the thread first polls.
bool FakeAgent::Start(uint16_t port, const char* addr) {
    lfd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (lfd_ < 0)
        return false;
    int one = 1;
    // Lets a new server bind a port on which old connections are still in TIME_WAIT.
    setsockopt(lfd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (inet_pton(AF_INET, addr ? addr : "127.0.0.1", &sa.sin_addr) != 1 ||
        bind(lfd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(lfd_, 8) != 0) {
        close(lfd_);
        lfd_ = -1;
        return false;
    }
    // Reads the bound address back, since with port 0 only the system knows the number chosen.
    socklen_t sl = sizeof sa;
    getsockname(lfd_, reinterpret_cast<sockaddr*>(&sa), &sl);
    port_ = ntohs(sa.sin_port);
    if (pipe2(wake_, O_CLOEXEC) != 0)
        return false;
    // Must be cleared before the thread starts, or a restart after Stop would end at once.
    stop_ = false;
    thr_ = std::thread([this] { Run(); });
    return true;
}

// The accept thread is joined first, so no connection can be added afterwards. The descriptors are
// closed last, when no thread polls them any more. A second call finds nothing to join and the
// descriptors at -1, so the destructor may follow an explicit Stop.
void FakeAgent::Stop() {
    if (thr_.joinable()) {
        stop_ = true;
        if (write(wake_[1], "x", 1) < 0) { /* the thread also polls stop_ */
        }
        thr_.join();
    }
    // The threads are moved out under the lock and joined without it. A connection thread may
    // itself need mu_ to finish its exchange, so joining with the lock held could deadlock.
    std::vector<std::thread> conns;
    {
        std::lock_guard<std::mutex> g(mu_);
        conns.swap(conns_);
    }
    for (std::thread& t : conns)
        t.join();
    for (int* fd : {&lfd_, &wake_[0], &wake_[1]}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

// The next refuseFirst logins are refused whatever the mode, and mode applies after that. With 2,
// the third login is the first to be answered according to mode.
void FakeAgent::SetLogin(LoginMode mode, const std::string& version, int refuseFirst) {
    std::lock_guard<std::mutex> g(mu_);
    loginMode_ = mode;
    version_ = version;
    refuseFirst_ = refuseFirst;
}

// Rules are tried in the order they were added. A negative uses means no limit, a positive one is
// counted down at each match, and 0 makes the rule never match.
void FakeAgent::AddRule(const std::string& pattern, const FakeReply& reply, int uses) {
    std::lock_guard<std::mutex> g(mu_);
    rules_.push_back({pattern, reply, uses});
}

void FakeAgent::SetDefault(const FakeReply& reply) {
    std::lock_guard<std::mutex> g(mu_);
    default_ = reply;
}

// Only the pointer is kept, so the store must outlive its use by the connection threads.
void FakeAgent::SetStore(FakeStore* store) {
    std::lock_guard<std::mutex> g(mu_);
    store_ = store;
}

void FakeAgent::ClearRules() {
    std::lock_guard<std::mutex> g(mu_);
    rules_.clear();
}

std::vector<FakeCommand> FakeAgent::Commands() {
    std::lock_guard<std::mutex> g(mu_);
    return cmds_;
}

std::vector<FakeLogin> FakeAgent::Logins() {
    std::lock_guard<std::mutex> g(mu_);
    return logins_;
}

int FakeAgent::Connections() {
    std::lock_guard<std::mutex> g(mu_);
    return connections_;
}

// Counts the commands recorded so far, not those since the call, so it returns at once when n are
// already there. True means the command has arrived; its reply may not have been sent yet.
bool FakeAgent::WaitCommands(size_t n, int timeoutMs) {
    std::unique_lock<std::mutex> g(mu_);
    return cv_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return cmds_.size() >= n; });
}

bool FakeAgent::WaitLogins(size_t n, int timeoutMs) {
    std::unique_lock<std::mutex> g(mu_);
    return cv_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return logins_.size() >= n; });
}

// The file is opened in append mode and closed for each line, so a test can read it while the
// server runs. A file that cannot be opened is ignored.
void FakeAgent::Log(const std::string& line) {
    if (logPath_.empty())
        return;
    FILE* f = std::fopen(logPath_.c_str(), "a");
    if (!f)
        return;
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
}

void FakeAgent::Run() {
    while (!stop_) {
        // The pipe wakes the poll as soon as Stop writes to it; the 200 ms limit is the fallback
        // through stop_.
        pollfd p[2] = {{lfd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(p, 2, 200) <= 0)
            continue;
        if (p[1].revents)
            break;
        int fd = accept4(lfd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Held while the thread is created, so the count and the thread list change together.
        // Finished threads stay in the list until Stop joins them.
        std::lock_guard<std::mutex> g(mu_);
        ++connections_;
        // Each connection on a thread of its own, so that a client that holds
        // its connection open (or a stalled reply) does not keep others out.
        conns_.emplace_back([this, fd] {
            Serve(fd);
            close(fd);
        });
    }
}

// Reads one message: a 24-byte header of 8 bytes of magic, 8 hex digits of length, 4 hex digits of
// flags and 4 bytes not looked at here, then the body. Returns false on a closed connection, wrong
// magic, too long a body or failed unscrambling, and leaves *payload unchanged then.
bool FakeAgent::ReadMsg(int fd, std::string* payload, bool* scrambled) {
    char h[24];
    if (!read_all(fd, h, sizeof h, stop_))
        return false;
    if (std::memcmp(h, "PKGP0100", 8) != 0)
        return false;
    // The extra zero byte ends each text for strtoul, as the header fields follow one another
    // without separators.
    char lenText[9] = {0}, flagText[5] = {0};
    std::memcpy(lenText, h + 8, 8);
    std::memcpy(flagText, h + 16, 4);
    unsigned long len = std::strtoul(lenText, nullptr, 16);
    unsigned long flags = std::strtoul(flagText, nullptr, 16);
    // The length comes from the peer, so it is limited to 16 MiB before memory is allocated for
    // it.
    if (len > 16ul * 1024 * 1024)
        return false;
    std::string raw(len, '\0');
    if (len && !read_all(fd, &raw[0], len, stop_))
        return false;
    *scrambled = flags & 1;
    if (!*scrambled) {
        *payload = raw;
        return true;
    }
    char* out = nullptr;
    int outLen = 0;
    if (tscr_unscramble(0, raw.data(), static_cast<int>(raw.size()), &out, &outLen) != 0)
        return false;
    payload->assign(out, static_cast<size_t>(outLen));
    std::free(out);
    return true;
}

bool FakeAgent::SendMsg(int fd, const std::string& payload, bool scramble) {
    std::string body = payload;
    if (scramble) {
        char* out = nullptr;
        int outLen = 0;
        if (tscr_scramble(0, payload.data(), static_cast<int>(payload.size()), &out, &outLen) != 0)
            return false;
        body.assign(out, static_cast<size_t>(outLen));
        std::free(out);
    }
    // The length field counts the body as sent, so it is written after scrambling. A plain body of
    // 300 bytes gets the length 0000012c. The array has one byte more than the 24 of the header
    // for the NUL of snprintf.
    char h[25];
    std::snprintf(h, sizeof h, "PKGP0100%08lx%04x%04x", static_cast<unsigned long>(body.size()),
                  scramble ? 1u : 0u, 0u);
    // Header and body in one write: two small writes on one connection wait
    // for the peer's delayed acknowledgement (some 40 ms a message).
    std::string msg(h, 24);
    msg += body;
    return write_all(fd, msg.data(), msg.size());
}

// Encodes a reply as one or more message payloads. Without a chunk size, lng_StatPack decides how
// much fits and moves pos on; otherwise the entries are packed here by hand, so that a test can
// fix where the chunks split.
std::vector<std::string> FakeAgent::EncodeReply(const FakeReply& r) {
    Built b(r);
    std::vector<std::string> chunks;
    int pos = 0;
    int status = r.status;
    if (r.entriesPerChunk <= 0) {
        for (;;) {
            char* buf = nullptr;
            int len = 0;
            int rc = lng_StatPack(&pos, &buf, &len, &b.st, &status, &b.qi);
            // Any result other than 0 or LNG_MORE ends the encoding, and the chunks made before it
            // are still returned.
            if (rc != 0 && rc != LNG_MORE) {
                std::free(buf);
                break;
            }
            chunks.emplace_back(buf, static_cast<size_t>(len));
            std::free(buf);
            if (rc == 0)
                break;
        }
        return chunks;
    }
    // A fixed number of entries per chunk.
    uint32_t total = b.qi.size;
    // Five entries at two per chunk give the entries 0-1, 2-3 and 4. The body runs at least once,
    // so a reply without entries still sends its status.
    do {
        uint32_t end =
            std::min<uint32_t>(total, static_cast<uint32_t>(pos) + static_cast<uint32_t>(r.entriesPerChunk));
        // The fixed part leaves room for the status and errors; each entry adds twice its
        // estimated size as a margin.
        size_t size = 128000;
        for (uint32_t i = static_cast<uint32_t>(pos); i < end; ++i)
            size += static_cast<size_t>(EstmtObjPackSize(&b.ents[i])) * 2;
        std::vector<char> buf(size);
        XDR x;
        int marker;
        lng_xdrmem_create(&x, buf.data(), static_cast<u_int>(size), XDR_ENCODE, &marker);
        // Only the first chunk carries the status, the errors and the count, and the count is that
        // of the whole reply rather than of this chunk.
        if (pos == 0) {
            xdr_status(&x, &status);
            xdr_CMD_STAT(&x, &b.st);
            u_int n = total;
            xdr_u_int(&x, &n);
        }
        for (uint32_t i = static_cast<uint32_t>(pos); i < end; ++i)
            if (!xdr_Q_ENT(&x, &b.ents[i]))
                break;
        pos = static_cast<int>(end);
        chunks.emplace_back(buf.data(), xdr_getpos(&x));
    } while (static_cast<uint32_t>(pos) < total);
    return chunks;
}

FakeExchange FakeAgent::AnswerLogin(const std::string& payload, bool scrambled) {
    FakeLogin login{};
    login.scrambled = scrambled;
    login.length = static_cast<uint32_t>(payload.size());
    // A short payload leaves the rest of the identity zero and a long one is cut, while length
    // keeps the size received. The numbers arrive in network byte order and are converted below.
    std::memcpy(&login.id, payload.data(), std::min(payload.size(), sizeof login.id));
    login.id.pid = static_cast<int32_t>(ntohl(static_cast<uint32_t>(login.id.pid)));
    login.id.loginKind = static_cast<int32_t>(ntohl(static_cast<uint32_t>(login.id.loginKind)));
    login.id.loginLen = static_cast<int32_t>(ntohl(static_cast<uint32_t>(login.id.loginLen)));
    LoginMode mode;
    std::string version;
    {
        std::lock_guard<std::mutex> g(mu_);
        logins_.push_back(login);
        mode = loginMode_;
        version = version_;
        // Counted down under the lock, so logins arriving at the same time on several connections
        // use up one refusal each.
        if (refuseFirst_ > 0) {
            --refuseFirst_;
            mode = kRefuse;
        }
    }
    cv_.notify_all();
    Log(login.Json());
    FakeExchange x;
    // The login has been recorded by now, so a test can still see it even though no reply is sent.
    if (mode == kClose) {
        x.closeBeforeReply = true;
        return x;
    }
    FakeReply lr;
    if (mode == kVersion)
        lr.errors.push_back({LC_VERSION_CODE, {version}, 0, {}, 200});
    if (mode == kRefuse)
        lr.errors.push_back({LC_E_CONNECT, {}, 0, {}, 200});
    x.chunks = EncodeReply(lr);
    // A refused client first receives the error and only then loses the connection.
    x.hangup = mode == kRefuse;
    return x;
}

// Keeps only the first command of the unpacked tree. *ok tells whether unpacking succeeded, so a
// tree without commands gives true and an FakeCommand with nothing but scrambled set.
FakeCommand FakeAgent::DecodeCommand(const std::string& payload, bool scrambled, bool* ok) {
    CLI_PARSE_TREE tree{};
    std::vector<char> buf(payload.begin(), payload.end());
    FakeCommand fc;
    fc.scrambled = scrambled;
    int rc = lng_CPTUnpack(buf.data(), static_cast<int>(buf.size()), &tree);
    if (rc == 0 && tree.count > 0 && tree.cmds[0]) {
        const CLI_CMD& c = *tree.cmds[0];
        fc.op = c.op;
        fc.target = c.target;
        fc.firstWord = c.firstWord;
        fc.cls = c.className;
        for (uint32_t i = 0; i < c.nObjs; ++i)
            fc.objs.push_back(c.objs[i] ? c.objs[i] : "");
        for (uint32_t i = 0; i < c.nProps; ++i) {
            FakeCmdProp p;
            p.name = c.props[i].name;
            p.hasValue = c.props[i].value != nullptr;
            if (p.hasValue)
                p.value = c.props[i].value;
            p.op = c.props[i].op;
            fc.props.push_back(p);
        }
        fc.hasText = c.text != nullptr;
        if (c.text)
            fc.text = c.text;
        fc.hasUser = c.user != nullptr;
        if (c.user)
            fc.user = c.user;
        if (c.interp)
            fc.interp = c.interp;
    }
    // Done last, because the texts read above belong to the tree until they are copied into fc.
    lng_CPTFree(nullptr, 0, &tree);
    *ok = rc == 0;
    return fc;
}

// The reply of the first rule that fits; false (and the default reply) when
// none does. Called with mu_ held.
bool FakeAgent::ChooseReply(const FakeCommand& fc, FakeReply* reply) {
    for (Rule& r : rules_) {
        // A used-up rule is passed over but stays in the list, so a later one can take its place.
        // With the same pattern added first with uses 1 and then with -1, the first reply is given
        // once and the second from then on.
        if (r.uses == 0 || !match(fc.text.c_str(), r.pattern.c_str()))
            continue;
        if (r.uses > 0)
            --r.uses;
        *reply = r.reply;
        return true;
    }
    *reply = default_;
    return false;
}

FakeExchange FakeAgent::AnswerCommand(const std::string& payload, bool scrambled) {
    bool ok = false;
    FakeCommand fc = DecodeCommand(payload, scrambled, &ok);
    FakeReply reply;
    FakeStore* store = nullptr;
    {
        std::lock_guard<std::mutex> g(mu_);
        // Rules come before the store, so a test can override single commands. Without a fitting
        // rule the store answers, and without a store the default reply stands.
        if (!ChooseReply(fc, &reply))
            store = store_;
        cmds_.push_back(fc);
    }
    // The store locks itself: connections on other threads apply in turn.
    if (store && ok)
        reply = store->Apply(fc);
    cv_.notify_all();
    Log(fc.Json());
    FakeExchange x;
    if (!ok) { // an undecodable command: the agent hangs up
        x.closeBeforeReply = true;
        return x;
    }
    x.closeBeforeReply = reply.closeBeforeReply;
    x.silent = reply.silent;
    x.rawBytes = reply.rawBytes;
    x.closeAfterChunks = reply.closeAfterChunks;
    // The chunks are made only when they will be sent. Payloads given by the test replace the
    // encoded reply but are still framed as messages.
    if (!x.closeBeforeReply && !x.silent && x.rawBytes.empty())
        x.chunks = reply.rawPayloads.empty() ? EncodeReply(reply) : reply.rawPayloads;
    return x;
}

// Plays one exchange on the socket; false when the connection is to end.
bool FakeAgent::Play(int fd, const FakeExchange& x, bool scramble) {
    if (x.closeBeforeReply)
        return false;
    if (x.silent) {
        char c;
        // Reads and drops whatever the client sends, without answering, until it closes the
        // connection or the server stops.
        while (!stop_ && read_all(fd, &c, 1, stop_)) {
        }
        return false;
    }
    // Sent without header or scrambling, so a test can produce a malformed message. The connection
    // goes on afterwards.
    if (!x.rawBytes.empty())
        return write_all(fd, x.rawBytes.data(), x.rawBytes.size());
    int sent = 0;
    for (const std::string& c : x.chunks) {
        // A negative limit means none. With three chunks and a limit of 2, two are sent before the
        // connection ends; with 0 it ends before the first.
        if (x.closeAfterChunks >= 0 && sent >= x.closeAfterChunks)
            return false;
        if (!SendMsg(fd, c, scramble))
            return false;
        ++sent;
    }
    // Catches a limit equal to the number of chunks, where the loop ends without reaching its own
    // check.
    if (x.closeAfterChunks >= 0 && sent >= x.closeAfterChunks)
        return false;
    return !x.hangup;
}

// Returning ends the connection: the thread that called this closes fd.
void FakeAgent::Serve(int fd) {
    std::string payload;
    bool scr = false;
    // The identity record.
    if (!ReadMsg(fd, &payload, &scr))
        return;
    // A reply is scrambled only when the client's message was and scrambleReplies_ allows it. scr
    // is set by ReadMsg for each message, so a client may change between the two.
    if (!Play(fd, AnswerLogin(payload, scr), scr && scrambleReplies_))
        return;
    while (!stop_) {
        if (!ReadMsg(fd, &payload, &scr))
            return;
        if (!Play(fd, AnswerCommand(payload, scr), scr && scrambleReplies_))
            return;
    }
}
