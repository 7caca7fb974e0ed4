// Script reader of the fake agent executable. One directive per line; '#'
// starts a remark; texts with blanks go in double quotes.
//
//   login accept | login version <text> | login refuse | login close
//   refuse-first <n>                 refuse the first n logins
//   noscramble                       replies are never scrambled
//   rule <pattern> [uses <n>]        a reply for commands whose text matches
//   default                          the reply for every other command
//     status <n>
//     error <major> <minor> [step <n>] [major-arg <text>]... [minor-arg <text>]...
//     entry <class> <name|->         '-' gives an entry without a name
//     str <prop> <text>...
//     scalar <prop> <type> <elemsize> <n>...
//     oid <prop> <class> <name|-> ...    pairs
//     gconn <prop> <info> <mode> <group> <auname>
//     acl <prop> <access> <class> <name>
//     pacl <prop> <access> <class> <name> <program>
//     daytime <prop> <days> <sh> <sm> <eh> <em>
//     inetacl <prop> <service> <access>
//     mskmtch <prop> <mask> <match>
//     insracl <prop> <low> <high> <access>
//     pwrules <prop> <18 numbers>
//     pwhist <prop> <text>...            at most 8 entries
//     trpinfo <prop> <10 numbers>
//     chunk <entries per chunk>
//     close-after <chunks>           close the connection after that many chunks
//     close                          close instead of answering
//     silent                         never answer
//   end
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "fakeagent.h"

// Splits one line at blanks and tabs by scanning it once with i. A quoted text becomes one token
// without its quotes, and "" gives an empty token that still counts, so callers that test the
// token count see it. For example, str owner "a b" # x gives the three tokens str, owner and a b.
// An empty line or a line with just a remark gives an empty list.
std::vector<std::string> FakeScriptTokens(const std::string& line) {
    std::vector<std::string> t;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        // A remark is recognised here, where a token would start, so a '#' inside quotes or in the
        // middle of a word stays text: a#b is one token.
        if (i >= line.size() || line[i] == '#')
            break;
        std::string tok;
        if (line[i] == '"') {
            ++i;
            while (i < line.size() && line[i] != '"') {
                // A backslash takes the next character as it is, which is how a quote or a
                // backslash gets into a quoted text; \n gives the letter n, not a line break.
                if (line[i] == '\\' && i + 1 < line.size())
                    ++i;
                tok += line[i++];
            }
            // Steps over the closing quote. If the quote is missing, the token holds the rest of
            // the line and i ends past it, which stops the outer loop.
            ++i;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t')
                tok += line[i++];
        }
        t.push_back(tok);
    }
    return t;
}

namespace {

// Base 0 lets the prefix choose the base: 0x10 is 16, 010 is 8 and 10 is 10. A text that does not
// start with a number gives 0 and no error, and callers narrow the result to the field's width
// with a cast.
long num(const std::string& s) {
    return std::strtol(s.c_str(), nullptr, 0);
}

} // namespace

// Picks the property kind by the keyword t[0] together with the token count, so a known keyword
// with the wrong number of values ends in the same error as an unknown one. The counts include the
// keyword and the property name: an acl line with its three values has n == 5. Each accepted line
// appends exactly one property to out; on failure out is unchanged and why holds the reason.
bool FakeScriptProp(const std::vector<std::string>& t, std::vector<FakeProp>* out, std::string* why) {
    size_t n = t.size();
    if (n < 2) {
        *why = "property without a name";
        return false;
    }
    const std::string& k = t[0];
    std::vector<FakeProp>& props = *out;
    const std::string& pn = t[1];
    if (k == "str") {
        // n is at least 2 here, so begin() + 2 is valid, and a line without texts gives a property
        // with an empty value list.
        props.push_back(FakeProp::Str(pn, std::vector<std::string>(t.begin() + 2, t.end())));
    } else if (k == "scalar" && n >= 4) {
        std::vector<int64_t> v;
        // The values start at t[4], after the type and the element size; with n == 4 the list
        // stays empty.
        for (size_t i = 4; i < n; ++i)
            v.push_back(num(t[i]));
        props.push_back(
            FakeProp::Scalar(pn, static_cast<uint8_t>(num(t[2])), static_cast<uint16_t>(num(t[3])), v));
    } else if (k == "oid" && n % 2 == 0) {
        // An even n means that the values after keyword and name form whole pairs: n == 6 gives
        // two pairs, from t[2], t[3] and t[4], t[5]. A name of "-" is stored as an empty string.
        std::vector<std::pair<std::string, std::string>> v;
        for (size_t i = 2; i + 1 < n; i += 2)
            v.push_back({t[i], t[i + 1] == "-" ? "" : t[i + 1]});
        props.push_back(FakeProp::Oid(pn, v));
    } else if (k == "gconn" && n == 6) {
        // The record points into the tokens without copying them, so it must not be used after t
        // is gone. Gconn copies the texts into the property. The casts are needed because the
        // record's fields are plain char pointers.
        ExGconn g{};
        g.lInfo = static_cast<int32_t>(num(t[2]));
        g.usMode = static_cast<uint16_t>(num(t[3]));
        g.pGName = const_cast<char*>(t[4].c_str());
        g.AuName = const_cast<char*>(t[5].c_str());
        props.push_back(FakeProp::Gconn(pn, {g}));
    } else if (k == "acl" && n == 5) {
        ExACL a{};
        a.ulAccess = static_cast<uint32_t>(num(t[2]));
        a.pClass = const_cast<char*>(t[3].c_str());
        a.pName = const_cast<char*>(t[4].c_str());
        props.push_back(FakeProp::Acl(pn, {a}));
    } else if (k == "pacl" && n == 6) {
        ExPACL a{};
        a.ulAccess = static_cast<uint32_t>(num(t[2]));
        a.pClass = const_cast<char*>(t[3].c_str());
        a.pName = const_cast<char*>(t[4].c_str());
        a.pProgram = const_cast<char*>(t[5].c_str());
        props.push_back(FakeProp::Pacl(pn, {a}));
    } else if (k == "daytime" && n == 7) {
        DayTime d{static_cast<uint8_t>(num(t[2])), static_cast<uint8_t>(num(t[3])),
                  static_cast<uint8_t>(num(t[4])), static_cast<uint8_t>(num(t[5])),
                  static_cast<uint8_t>(num(t[6]))};
        props.push_back(FakeProp::Records(pn, 15, &d, sizeof d, 1));
    } else if (k == "inetacl" && n == 4) {
        INETACL a{};
        // Cuts a service name that is longer than the field and keeps the terminating zero.
        std::snprintf(a.service, sizeof a.service, "%s", t[2].c_str());
        a.ulAccess = static_cast<uint32_t>(num(t[3]));
        props.push_back(FakeProp::Records(pn, 17, &a, sizeof a, 1));
    } else if (k == "mskmtch" && n == 4) {
        MskMtch m{static_cast<uint32_t>(num(t[2])), static_cast<uint32_t>(num(t[3]))};
        props.push_back(FakeProp::Records(pn, 26, &m, sizeof m, 1));
    } else if (k == "insracl" && n == 5) {
        INSRACL r{static_cast<int16_t>(num(t[2])), static_cast<int16_t>(num(t[3])),
                  static_cast<uint32_t>(num(t[4]))};
        props.push_back(FakeProp::Records(pn, 27, &r, sizeof r, 1));
    } else if (k == "pwrules" && n == 20) {
        // The numbers are laid out as consecutive 16-bit values and copied over the record as
        // bytes, so their order in the script must be the order of the record's fields. The record
        // may not be larger than the 36 bytes of v.
        int16_t v[18];
        for (int i = 0; i < 18; ++i)
            v[i] = static_cast<int16_t>(num(t[2 + static_cast<size_t>(i)]));
        tagVeskPasswdRules r;
        std::memcpy(&r, v, sizeof r);
        props.push_back(FakeProp::Records(pn, 23, &r, sizeof r, 1));
    } else if (k == "pwhist" && n <= 2 + LNG_PWHIST_MAX) {
        // The record starts zeroed, so entries past count stay empty. The count check above keeps
        // i - 2 below LNG_PWHIST_MAX, and a text longer than an entry is cut.
        Vesk_pwhist h{};
        h.count = static_cast<int32_t>(n - 2);
        for (size_t i = 2; i < n; ++i)
            std::snprintf(h.entries[i - 2], sizeof h.entries[0], "%s", t[i].c_str());
        props.push_back(FakeProp::Records(pn, 20, &h, sizeof h, 1));
    } else if (k == "trpinfo" && n == 12) {
        // Same method as for pwrules, here with ten 32-bit values, so the record may not be larger
        // than 40 bytes.
        uint32_t v[10];
        for (int i = 0; i < 10; ++i)
            v[i] = static_cast<uint32_t>(num(t[2 + static_cast<size_t>(i)]));
        Trpinfo r;
        std::memcpy(&r, v, sizeof r);
        props.push_back(FakeProp::Records(pn, 16, &r, sizeof r, 1));
    } else {
        *why = "unknown or malformed line: " + k;
        return false;
    }
    return true;
}

// Reads the file line by line with two states: outside a block it takes login settings and block
// openers, inside one it fills reply until "end" hands it to the agent. Rules are added in file
// order, which matters because the first matching rule wins. An error stops the reading at once,
// but rules and defaults already ended, and noscramble, have then taken effect in the agent; the
// login settings have not.
bool FakeAgentLoadScript(FakeAgent& agent, const std::string& path, std::string* err) {
    std::ifstream in(path);
    if (!in) {
        *err = "cannot open " + path;
        return false;
    }
    std::string line;
    int lineNo = 0;
    bool inRule = false, isDefault = false;
    std::string pattern;
    int uses = -1;
    FakeReply reply;
    FakeAgent::LoginMode mode = FakeAgent::kAccept;
    std::string version;
    int refuseFirst = 0;
    // Puts file and line in front of the reason and returns false, so that a caller can leave with
    // return bad(...). It reads lineNo by reference and thus reports the current line.
    auto bad = [&](const std::string& why) {
        *err = path + ":" + std::to_string(lineNo) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        std::vector<std::string> t = FakeScriptTokens(line);
        if (t.empty())
            continue;
        const std::string& k = t[0];
        size_t n = t.size();
        if (!inRule) {
            if (k == "login" && n >= 2) {
                if (t[1] == "accept")
                    mode = FakeAgent::kAccept;
                else if (t[1] == "version" && n >= 3) {
                    // The length test in the condition sends a "login version" without its text to
                    // the "bad login" branch.
                    mode = FakeAgent::kVersion;
                    version = t[2];
                } else if (t[1] == "refuse")
                    mode = FakeAgent::kRefuse;
                else if (t[1] == "close")
                    mode = FakeAgent::kClose;
                else
                    return bad("bad login");
            } else if (k == "refuse-first" && n == 2) {
                refuseFirst = static_cast<int>(num(t[1]));
            } else if (k == "noscramble") {
                agent.SetScrambleReplies(false);
            } else if (k == "rule" && n >= 2) {
                inRule = true;
                isDefault = false;
                pattern = t[1];
                // Without "uses <n>" the rule gets -1, no limit; "rule abc uses 2" has n == 4 and
                // gets 2.
                uses = (n == 4 && t[2] == "uses") ? static_cast<int>(num(t[3])) : -1;
                // Starts from a fresh reply, otherwise the entries and errors of the previous
                // block would be carried into this one.
                reply = FakeReply();
            } else if (k == "default") {
                inRule = true;
                isDefault = true;
                reply = FakeReply();
            } else {
                return bad("unknown directive " + k);
            }
            continue;
        }
        // Inside a block the openers are not known, so a forgotten "end" already fails at the next
        // "rule" or "default" line.
        if (k == "end") {
            if (isDefault)
                agent.SetDefault(reply);
            else
                agent.AddRule(pattern, reply, uses);
            inRule = false;
            continue;
        }
        if (k == "status" && n == 2) {
            reply.status = static_cast<int32_t>(num(t[1]));
            continue;
        }
        if (k == "chunk" && n == 2) {
            reply.entriesPerChunk = static_cast<int>(num(t[1]));
            continue;
        }
        if (k == "close-after" && n == 2) {
            reply.closeAfterChunks = static_cast<int>(num(t[1]));
            continue;
        }
        if (k == "close") {
            reply.closeBeforeReply = true;
            continue;
        }
        if (k == "silent") {
            reply.silent = true;
            continue;
        }
        if (k == "error" && n >= 3) {
            FakeError e;
            e.major = static_cast<int32_t>(num(t[1]));
            e.minor = static_cast<int32_t>(num(t[2]));
            // The options are keyword and value pairs from t[3] on and may repeat: in "error 5 6
            // step 2 major-arg disk" i is 3, then 5.
            for (size_t i = 3; i + 1 < n; i += 2) {
                if (t[i] == "step")
                    e.step = static_cast<int32_t>(num(t[i + 1]));
                else if (t[i] == "major-arg")
                    e.majArgs.push_back(t[i + 1]);
                else if (t[i] == "minor-arg")
                    e.minArgs.push_back(t[i + 1]);
                else
                    return bad("bad error");
            }
            reply.errors.push_back(e);
            continue;
        }
        if (k == "entry" && n == 3) {
            FakeEntry e;
            e.cls = t[1];
            // "-" marks the entry as having no name, while "" gives it a name that is present but
            // empty.
            e.hasName = t[2] != "-";
            if (e.hasName)
                e.name = t[2];
            reply.entries.push_back(e);
            continue;
        }
        // Every other keyword is taken for a property, which belongs to the latest entry; without
        // this check back() would be called on an empty list.
        if (reply.entries.empty())
            return bad("property before any entry");
        std::string why;
        if (!FakeScriptProp(t, &reply.entries.back().props, &why))
            return bad(why);
    }
    // The file ended inside a block, whose reply was never handed over.
    if (inRule)
        return bad("rule without end");
    // Done once after the last line, because mode, version and refuse-first come from separate
    // lines that may stand in either order.
    agent.SetLogin(mode, version, refuseFirst);
    return true;
}
