/*
 * Runs an administration script against a server, one command object per step, over a secure
 * session. RunFile splits a line into words, Step builds the command from them, and Send passes it
 * to AdminSession::Request, which serialises it and gathers parcels until an answer object can be
 * read. Send then prints the answer and counts it as accepted or refused. Steps that change a
 * stored object first read it, then send the copy as read together with an edited clone. Open has
 * to succeed before the first request, and the session keeps the text of its latest failure for
 * Error.
 */
#include "adminsession.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "catacl.h"
#include "cataudit.h"
#include "catfile.h"
#include "catgroup.h"
#include "cathost.h"
#include "catinet.h"
#include "catlists.h"
#include "catresourceclasses.h"
#include "catresourcerequests.h"
#include "catsession.h"
#include "catsettings.h"
#include "support/MemStream.h"

AdminSession::AdminSession(int fd, int timeoutMs) : client_(tpiptest::Client::overFd(fd, timeoutMs)) {}

// The key exchange runs only once the session request has succeeded. The prefix of the error text
// tells which of the two stages failed.
bool AdminSession::Open() {
    if (!client_.openSession()) {
        error_ = "session request failed: " + client_.error();
        return false;
    }
    if (!client_.keyExchange(1, 3, 24)) {
        error_ = "key exchange failed: " + client_.error();
        return false;
    }
    return true;
}

// Sends one command and waits for its answer. The command stays with the caller, and the returned
// object becomes the caller's to delete. On nullptr the reason is in error_. Bytes that follow the
// first whole object are dropped with the local buffer, so requests and answers have to alternate
// one for one.
PIdentifiedObject* AdminSession::Request(PIdentifiedObject* cmd) {
    MemOutStream out;
    out << cmd;
    if (!client_.writeStream(out.bytes)) {
        error_ = "send failed: " + client_.error();
        return nullptr;
    }
    // Parcels until they hold one whole object.
    tpiptest::Bytes got;
    // An answer may span several parcels and its length is not known here, so each round appends a
    // parcel and reads again from the first byte. An exception from the read means waiting for the
    // next parcel. The count puts an upper bound on the loop.
    for (int i = 0; i < 100000; ++i) {
        tpiptest::Parcel p;
        if (!client_.recvParcel(p)) {
            error_ = "receive failed: " + client_.error();
            return nullptr;
        }
        got.insert(got.end(), p.data.begin(), p.data.end());
        try {
            MemInStream in(got);
            PIdentifiedObject* o = nullptr;
            in >> o;
            if (o)
                return o;
        } catch (...) {
            // not complete yet
        }
    }
    error_ = "no whole answer";
    return nullptr;
}

// Takes ownership of the object in either case: it is returned as an answer or deleted here.
// Callers must not touch the raw pointer afterwards. A null pointer gives a null result.
std::unique_ptr<PAnswer> AdminSession::AsAnswer(PIdentifiedObject* o) {
    if (o && o->IsKindOf(&PAnswer::fakeTypeInfo))
        return std::unique_ptr<PAnswer>(static_cast<PAnswer*>(o));
    delete o;
    return nullptr;
}

// Splits a line in one pass, with any recording that a word has begun. For example, login "a b"
// c#x gives the three words login, a b and c. Runs of blanks yield no empty words, a quoted part
// joins the text next to it, and an unclosed quote reaches to the end of the line.
std::vector<std::string> AdminScriptWords(const std::string& line) {
    std::vector<std::string> words;
    std::string w;
    bool quoted = false, any = false;
    for (char c : line) {
        if (quoted) {
            if (c == '"')
                quoted = false;
            else
                w += c;
        } else if (c == '"') {
            // Setting any here makes "" count as an empty word; without it the pair of quotes
            // would vanish and later words would move up one place.
            quoted = any = true;
        } else if (c == '#') {
            // Reached only outside quotes, so a quoted # is kept as text. A # in the middle of a
            // word also ends the line, and the part before it is still stored below.
            break;
        } else if (c == ' ' || c == '\t') {
            if (any)
                words.push_back(w);
            w.clear();
            any = false;
        } else {
            w += c;
            any = true;
        }
    }
    if (any)
        words.push_back(w);
    return words;
}

namespace {

const char* TagName(UgTag t) {
    switch (t) {
    case UgUnixOnly:
        return "native only";
    case UgQVOnly:
        return "database only";
    case UgBoth:
        return "both";
    default:
        return "not set";
    }
}

// All bits set stands for "no number" and is shown as a dash. The group printers use this for gids
// as well.
std::string Uid(uint32_t uid) {
    return uid == 0xFFFFFFFFu ? "-" : std::to_string(uid);
}

// The group tree, one group a line, children indented under their parent.
void PrintGroups(std::ostream& out, const PTypedObjectList<PGroupInfo>& l, int depth) {
    // GetNext returns the current element and moves p on, so p is already the next position inside
    // the body and becomes null after the last element.
    for (POSITION p = l.GetHeadPosition(); p;) {
        const PGroupInfo* g = l.GetNext(p);
        out << "   " << std::string(2 * static_cast<size_t>(depth), ' ') << "group " << g->m_name.c_str()
            << ": " << TagName(g->m_tag) << ", gid " << Uid(g->m_gid);
        if (!g->m_parent.IsEmpty())
            out << ", parent " << g->m_parent.c_str();
        out << "\n";
        // Children are printed straight after their parent, one level deeper; a group at depth 2
        // starts with 3 + 4 = 7 blanks.
        PrintGroups(out, g->m_children, depth + 1);
    }
}

// The type number is the index into the table, so the order of the names is fixed and the bound
// has to equal their count.
const char* FileKind(uint8_t t) {
    static const char* const kinds[] = {"file",          "directory", "block device", "character device",
                                        "symbolic link", "socket",    "named pipe"};
    return t < 7 ? kinds[t] : "other";
}

// Native permission bits as ls shows them (set-user-id and set-group-id as s).
std::string ModeText(int16_t mode) {
    // -1 means that no mode is set. It has to be caught first, since as a bit pattern it would
    // show every permission as granted.
    if (mode == -1)
        return "-";
    std::string s;
    const char* rwx = "rwx";
    // Walks from bit 8 down to bit 0, and (8 - i) % 3 picks the letter. Mode 0640 has bits 8, 7
    // and 5 set and gives "rw-r-----".
    for (int i = 8; i >= 0; --i)
        s += (mode & (1 << i)) ? rwx[(8 - i) % 3] : '-';
    // The special bits share the execute column of the owner (position 2) and of the group
    // (position 5). A small letter says that execute is set too, a capital that it is not: 04755
    // becomes "rwsr-xr-x" and 04655 becomes "rwSr-xr-x".
    if (mode & 0x800)
        s[2] = s[2] == 'x' ? 's' : 'S';
    if (mode & 0x400)
        s[5] = s[5] == 'x' ? 's' : 'S';
    return s;
}

} // namespace

// The access mask of a rule: right names joined by ",", "NONE", or a number.
bool RightsOf(const std::string& text, uint32_t* mask) {
    // Returns false for a name that is not in the table. By then *mask may already hold the bits
    // of the names before it, so a caller has to discard the mask on false.
    if (text == "NONE") {
        *mask = 0;
        return true;
    }
    // Base 0 lets the prefix choose the notation: 16, 0x10 and 020 all give the same mask.
    if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
        *mask = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 0));
        return true;
    }
    *mask = 0;
    size_t at = 0;
    // The bound includes text.size() so that an empty text or the empty piece after a trailing
    // comma is still looked up as a name, instead of being passed over.
    while (at <= text.size()) {
        size_t end = text.find(',', at);
        std::string name = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        bool found = false;
        for (const AclAccessName& r : AclAccessNames)
            if (name == r.name) {
                *mask |= r.bit;
                found = true;
            }
        if (!found)
            return false;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return true;
}

// The reverse of RightsOf for display. A name appears when the mask shares a bit with its table
// entry. The hexadecimal form is used only when no entry matches, so bits without a name do not
// show beside named ones.
std::string RightsText(uint32_t mask) {
    if (mask == 0)
        return "NONE";
    std::string t;
    for (const AclAccessName& r : AclAccessNames)
        if (mask & r.bit)
            t += (t.empty() ? "" : ",") + std::string(r.name);
    if (!t.empty())
        return t;
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", mask);
    return hex;
}

// Three states in one signed byte: negative is not set, 0 is off and any positive value is on.
std::string FlagText(int8_t f) {
    return f < 0 ? "not set" : f ? "on" : "off";
}
// Here only -1 means not set; other negative numbers are printed as they are, unlike in FlagText.
std::string NumText(int32_t n) {
    return n == -1 ? "not set" : std::to_string(n);
}

void PrintHost(std::ostream& out, const PTxHost& h) {
    const QvHostComm& b = h.m_hostComm;
    // The stream keeps std::hex until told otherwise, so std::dec has to follow the audit mode or
    // later numbers on the same stream would come out in hexadecimal.
    out << "   " << h.m_className.c_str() << " " << h.m_objectName.c_str() << ": comment \""
        << h.m_basic.m_comment.c_str() << "\", warning " << FlagText(b.m_warning) << ", untrusted "
        << FlagText(b.m_untrust) << ", audit mode 0x" << std::hex << b.m_auditMode << std::dec << "\n";
    for (POSITION p = b.m_members.GetHeadPosition(); p;)
        out << "   group " << b.m_members.GetNext(p).c_str() << "\n";
    for (POSITION p = b.m_inetAclByName.GetHeadPosition(); p;) {
        const PInetACLbyName* r = b.m_inetAclByName.GetNext(p);
        out << "   rule for service " << r->m_service.c_str() << ": " << RightsText(r->m_access) << "\n";
    }
    for (POSITION p = b.m_inetAclByRange.GetHeadPosition(); p;) {
        const PInetACLbyRange* r = b.m_inetAclByRange.GetNext(p);
        // Ports are held in signed 16-bit fields, so those above 32767 are negative there. The
        // cast brings them back: -15536 is printed as 50000.
        out << "   rule for ports " << static_cast<uint16_t>(r->m_min) << "-"
            << static_cast<uint16_t>(r->m_max) << ": " << RightsText(r->m_access) << "\n";
    }
}

// Each class switch has three states: 1 goes to the active list, 0 to the inactive list, and any
// other value is left out of both. The name table and m_classActive share the index k, so their
// orders have to agree.
void PrintSettings(std::ostream& out, const PTxVESK& v) {
    std::string on, off;
    for (int k = 0; k < PTxVESK::NCLASSACTIVE; ++k) {
        if (v.m_classActive[k] == 1)
            on += std::string(on.empty() ? "" : " ") + VeskClassActiveNames[k];
        if (v.m_classActive[k] == 0)
            off += std::string(off.empty() ? "" : " ") + VeskClassActiveNames[k];
    }
    out << "   " << v.m_className.c_str() << " " << v.m_objectName.c_str() << ": active: " << on
        << "; inactive: " << off << "\n   passwords: minimum length " << NumText(v.m_minLength)
        << ", maximum life " << NumText(v.m_maxPwLife) << ", history " << NumText(v.m_history)
        << ", name check " << FlagText(v.m_nameCheck) << "\n   logins: inactivity " << NumText(v.m_inactivity)
        << ", maximum logins " << NumText(v.m_maxLogins) << "\n";
}

// Prints the fields that every answer has, then the block of the first kind that matches in the
// chain below. An answer of a kind without a branch shows only the common part. Refused answers
// are printed in the same way as accepted ones.
void AdminScript::PrintAnswer(const PAnswer& a) {
    out_ << "   m_ok " << a.m_ok << ", m_Win32errNum " << a.m_Win32errNum << ", m_QVerrNum " << a.m_QVerrNum;
    // Large codes are repeated in hexadecimal: 57345 is printed as "57345 (0xe001)", while 6145
    // stays decimal only.
    if (a.m_QVerrNum > 0xFFFF || a.m_QVerrNum >= 0xE000)
        out_ << " (0x" << std::hex << a.m_QVerrNum << std::dec << ")";
    out_ << "\n";
    for (POSITION p = a.m_errorParam.GetHeadPosition(); p;)
        out_ << "   error parameter: " << a.m_errorParam.GetNext(p).c_str() << "\n";
    for (POSITION p = a.m_logging.GetHeadPosition(); p;) {
        std::string line = a.m_logging.GetNext(p).c_str();
        // Line ends at the tail are removed because one is added below; otherwise the output would
        // have blank lines.
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        out_ << "   logging: " << line << "\n";
    }
    if (a.IsKindOf(&PAnswerInitConnection::fakeTypeInfo)) {
        out_ << "   protocol version " << static_cast<const PAnswerInitConnection&>(a).m_version << "\n";
    } else if (a.IsKindOf(&PAnswerLogin::fakeTypeInfo)) {
        const auto& l = static_cast<const PAnswerLogin&>(a);
        out_ << "   server release " << l.m_serverRelease.c_str() << "\n   product version "
             << l.m_agentVersion.c_str() << "\n   user mode "
             << (l.m_userMode == 0xFFFFFFFFu ? std::string("not set") : std::to_string(l.m_userMode)) << "\n";
    } else if (a.IsKindOf(&PAnswerClassList::fakeTypeInfo)) {
        const auto& l = static_cast<const PAnswerClassList&>(a);
        for (POSITION p = l.m_classes.GetHeadPosition(); p;) {
            PClassInfo* c = l.m_classes.GetNext(p);
            out_ << "   class " << c->m_name.c_str() << (c->m_defaultObject ? " (has a default object)" : "")
                 << "\n";
        }
    } else if (a.IsKindOf(&PAnswerUserList::fakeTypeInfo)) {
        const auto& l = static_cast<const PAnswerUserList&>(a);
        for (POSITION p = l.m_users.GetHeadPosition(); p;) {
            PUserInfo* u = l.m_users.GetNext(p);
            out_ << "   user " << u->m_name.c_str() << ": " << TagName(u->m_tag) << ", uid " << Uid(u->m_uid);
            if (!u->m_home.IsEmpty())
                out_ << ", home " << u->m_home.c_str();
            if (!u->m_pgrp.IsEmpty())
                out_ << ", group " << u->m_pgrp.c_str();
            out_ << "\n";
        }
    } else if (a.IsKindOf(&PAnswerResource::fakeTypeInfo)) {
        // The object may be absent, and then nothing more is printed. IsKindOf also accepts
        // derived kinds, whereas comparing GetFakeTypeInfo asks for exactly that kind, so an
        // object merely derived from PTxHost or PTxVESK goes on to PrintObject.
        const PTxObject* o = static_cast<const PAnswerResource&>(a).m_pObject;
        if (o && o->IsKindOf(&PTxUser::fakeTypeInfo)) {
            const auto* u = static_cast<const PTxUser*>(o);
            out_ << "   " << u->m_className.c_str() << " " << u->m_objectName.c_str() << ": "
                 << TagName(u->m_tag) << ", full name \"" << u->m_fullName.c_str() << "\", uid "
                 << Uid(u->m_uid) << ", shell \"" << u->m_shell.c_str() << "\", home \"" << u->m_home.c_str()
                 << "\"" << (u->m_untouchable ? ", untouchable" : "") << "\n";
        } else if (o && o->IsKindOf(&PTxGroup::fakeTypeInfo)) {
            const auto* g = static_cast<const PTxGroup*>(o);
            out_ << "   " << g->m_className.c_str() << " " << g->m_objectName.c_str() << ": "
                 << TagName(g->m_tag) << ", full name \"" << g->m_fullName.c_str() << "\", gid "
                 << Uid(g->m_gid);
            if (!g->m_supGroup.IsEmpty())
                out_ << ", parent " << g->m_supGroup.c_str();
            out_ << (g->m_untouchable ? ", untouchable" : "") << "\n";
            for (POSITION p = g->m_users.GetHeadPosition(); p;) {
                const PConnectionProps* c = g->m_users.GetNext(p);
                out_ << "     member " << c->m_name.c_str() << ": " << TagName(c->m_tag) << "\n";
            }
        } else if (o && o->IsKindOf(&PTxFile::fakeTypeInfo)) {
            const auto* f = static_cast<const PTxFile*>(o);
            out_ << "   " << f->m_className.c_str() << " " << f->m_objectName.c_str() << ": comment \""
                 << f->m_basic.m_comment.c_str() << "\", native " << ModeText(f->m_mode) << " "
                 << f->m_owner.c_str() << ":" << f->m_group.c_str() << "\n";
        } else if (o && o->GetFakeTypeInfo() == &PTxHost::fakeTypeInfo) {
            PrintHost(out_, *static_cast<const PTxHost*>(o));
        } else if (o && o->GetFakeTypeInfo() == &PTxVESK::fakeTypeInfo) {
            PrintSettings(out_, *static_cast<const PTxVESK*>(o));
        } else if (o) {
            PrintObject(*o);
        }
    } else if (a.IsKindOf(&PAnswerGroupList::fakeTypeInfo)) {
        PrintGroups(out_, static_cast<const PAnswerGroupList&>(a).m_groups, 0);
    } else if (a.IsKindOf(&PAnswerConnectionProps::fakeTypeInfo)) {
        const PConnectionProps& c = static_cast<const PAnswerConnectionProps&>(a).m_connection;
        out_ << "   connection of " << c.m_name.c_str() << ": " << TagName(c.m_tag) << ", mode "
             << (c.m_mode == 0xFFFFFFFFu ? std::string("-") : std::to_string(c.m_mode)) << "\n";
    } else if (a.IsKindOf(&PAnswerStringList::fakeTypeInfo)) {
        const PStringList& l = static_cast<const PAnswerStringList&>(a).m_strings;
        std::string names;
        for (POSITION p = l.GetHeadPosition(); p;)
            names += std::string(names.empty() ? "" : " ") + l.GetNext(p).c_str();
        out_ << "   " << l.GetCount() << " names: " << names << "\n";
    } else if (a.IsKindOf(&PAnswerListInetServices::fakeTypeInfo)) {
        const auto& l = static_cast<const PAnswerListInetServices&>(a).m_services;
        std::string names;
        // At most 12 names are listed, while the count is that of the whole list. The trailing
        // dots depend on the same 12, so both places have to change together.
        int shown = 0;
        for (POSITION p = l.GetHeadPosition(); p && shown < 12; ++shown)
            names += std::string(names.empty() ? "" : " ") + l.GetNext(p)->m_name.c_str();
        out_ << "   " << l.GetCount() << " services: " << names << (l.GetCount() > 12 ? " ..." : "") << "\n";
    } else if (a.IsKindOf(&PAnswerAuditSet::fakeTypeInfo)) {
        const auto& set = static_cast<const PAnswerAuditSet&>(a);
        out_ << "   " << set.m_records.GetCount() << " audit records, " << set.m_dropped
             << " more not sent\n";
        for (POSITION p = set.m_records.GetHeadPosition(); p;) {
            const PAuditRecord* r = set.m_records.GetNext(p);
            // Each separator is printed only when its field has text, so a record without a user
            // or terminal leaves no dangling "by" or "on".
            out_ << "   record at " << r->m_time << ": " << r->m_class.c_str() << " " << r->m_object.c_str()
                 << (r->m_user.IsEmpty() ? "" : " by ") << r->m_user.c_str()
                 << (r->m_terminal.IsEmpty() ? "" : " on ") << r->m_terminal.c_str()
                 << (r->m_program.IsEmpty() ? "" : ", program ") << r->m_program.c_str() << ", result "
                 << r->m_result;
            // All bits set marks a record without an access mask. Passed to RightsText, it would
            // read as if every right had been used.
            if (r->m_access != 0xFFFFFFFFu)
                out_ << ", access " << RightsText(r->m_access);
            out_ << "\n";
        }
    } else if (a.IsKindOf(&PAnswerFileList::fakeTypeInfo)) {
        const auto& l = static_cast<const PAnswerFileList&>(a);
        for (POSITION p = l.m_files.GetHeadPosition(); p;) {
            const PFileInfo* f = l.m_files.GetNext(p);
            // Only the low 12 bits are permissions and special bits; the file type above them is
            // masked off, so 0100644 is shown as 0644. std::dec restores the stream for the next
            // entry.
            out_ << "   " << f->m_name.c_str() << ": " << FileKind(f->m_type) << ", mode 0" << std::oct
                 << (f->m_stMode & 07777) << std::dec << "\n";
        }
    }
}

namespace {

std::string Joined(const PStringList& l) {
    std::string t;
    for (POSITION p = l.GetHeadPosition(); p;)
        t += std::string(t.empty() ? "" : " ") + l.GetNext(p).c_str();
    return t;
}

// The index is the accessor type stored in the entry. The acl step in Step has a table of the same
// names that turns a word back into this number, so both need the same order.
const char* AccessorKind(uint8_t t) {
    static const char* const kinds[] = {"USER", "GROUP", "HOST", "GHOST", "HOSTNP", "HOSTNET"};
    return t < 6 ? kinds[t] : "-";
}

std::string Addr(const PInetAddr& a) {
    return std::to_string(a.m_addr[0]) + "." + std::to_string(a.m_addr[1]) + "." +
           std::to_string(a.m_addr[2]) + "." + std::to_string(a.m_addr[3]);
}

bool ParseAddr(const std::string& t, PInetAddr& a) {
    unsigned b[4];
    char extra;
    if (std::sscanf(t.c_str(), "%u.%u.%u.%u%c", &b[0], &b[1], &b[2], &b[3], &extra) != 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        if (b[i] > 255)
            return false;
        a.m_addr[i] = static_cast<uint8_t>(b[i]);
    }
    return true;
}

// Finds the member list of the kinds that have one, as each keeps it in its own place. The result
// points into the object and lives no longer than it does. Null means the kind has no members, and
// both callers test for that.
PStringList* MembersOf(PTxObject& o) {
    if (o.GetFakeTypeInfo() == &PTxGHost::fakeTypeInfo)
        return &static_cast<PTxGHost&>(o).m_hostComm.m_members;
    if (o.GetFakeTypeInfo() == &PTxTerminal::fakeTypeInfo)
        return &static_cast<PTxTerminal&>(o).m_members;
    if (o.GetFakeTypeInfo() == &PTxGTerminal::fakeTypeInfo)
        return &static_cast<PTxGTerminal&>(o).m_members;
    if (o.GetFakeTypeInfo() == &PTxUserDefined::fakeTypeInfo)
        return &static_cast<PTxUserDefined&>(o).m_members;
    return nullptr;
}

} // namespace

// Any other database object: its class and name, then the blocks it has.
void AdminScript::PrintObject(const PTxObject& o) {
    // The checks below are independent of one another, so one object can print several blocks,
    // each for a part that its kind contains.
    out_ << "   " << o.m_className.c_str() << " " << o.m_objectName.c_str();
    if (o.IsKindOf(&PTxBasic::fakeTypeInfo))
        out_ << ": comment \"" << static_cast<const PTxBasic&>(o).m_basic.m_comment.c_str() << "\"";
    out_ << "\n";
    if (o.IsKindOf(&PTxResource::fakeTypeInfo)) {
        const QvSec& sec = static_cast<const PTxResource&>(o).m_sec;
        // The line appears as soon as one of the three parts is set; the level counts as unset at
        // -1, so level 0 is shown.
        if (!sec.m_label.IsEmpty() || sec.m_level != -1 || !sec.m_categories.IsEmpty())
            out_ << "   security label \"" << sec.m_label.c_str() << "\", level " << NumText(sec.m_level)
                 << ", categories " << Joined(sec.m_categories) << "\n";
    }
    if (o.IsKindOf(&PTxCommon::fakeTypeInfo)) {
        const PAclList& l = static_cast<const PTxCommon&>(o).m_common.m_aclList;
        // The unset value has all bits on, so it is tested before RightsText, which would
        // otherwise list every right as the default.
        out_ << "   default access "
             << (l.m_defAccess == 0xFFFFFFFFu ? std::string("not set") : RightsText(l.m_defAccess)) << "\n";
        for (POSITION p = l.m_acl.GetHeadPosition(); p;) {
            const PRegACL* e = l.m_acl.GetNext(p);
            out_ << "   access list: " << AccessorKind(e->m_accessor.m_type) << " "
                 << e->m_accessor.m_name.c_str() << ": " << RightsText(e->m_access) << "\n";
        }
    }
    if (o.GetFakeTypeInfo() == &PTxSecLabel::fakeTypeInfo) {
        const auto& l = static_cast<const PTxSecLabel&>(o);
        out_ << "   comment \"" << l.m_basic.m_comment.c_str() << "\", level " << NumText(l.m_secLevel)
             << ", categories " << Joined(l.m_categories) << "\n";
    }
    if (o.GetFakeTypeInfo() == &PTxHostNet::fakeTypeInfo) {
        const auto& n = static_cast<const PTxHostNet&>(o);
        out_ << "   network " << Addr(n.m_match) << " mask " << Addr(n.m_mask) << "\n";
    }
    // MembersOf takes a non-const object because EditObject appends through its result. Here the
    // list is only read, so the cast changes nothing in the object.
    if (PStringList* m = MembersOf(const_cast<PTxObject&>(o)))
        if (!m->IsEmpty())
            out_ << "   members " << Joined(*m) << "\n";
}

// Fields of any database object: comment, label, level, category (one more),
// member (one more), match and mask (networks), default (access names).
bool AdminScript::EditObject(PTxObject& o, const std::string& assignment) {
    // Applies one FIELD=VALUE to the object. The split is at the first '=', so comment=a=b sets
    // the comment to "a=b". False means there is no '=', the field is unknown, this kind of object
    // lacks it, or the value cannot be read.
    size_t eq = assignment.find('=');
    if (eq == std::string::npos)
        return false;
    std::string k = assignment.substr(0, eq), v = assignment.substr(eq + 1);
    // Each pointer is null unless the object has that part. The chain below tests it along with
    // the field name, which is what makes the casts valid and lets "level" mean a different member
    // for a security label.
    auto* res = o.IsKindOf(&PTxResource::fakeTypeInfo) ? &static_cast<PTxResource&>(o) : nullptr;
    auto* label = o.GetFakeTypeInfo() == &PTxSecLabel::fakeTypeInfo ? &static_cast<PTxSecLabel&>(o) : nullptr;
    auto* net = o.GetFakeTypeInfo() == &PTxHostNet::fakeTypeInfo ? &static_cast<PTxHostNet&>(o) : nullptr;
    if (k == "comment" && o.IsKindOf(&PTxBasic::fakeTypeInfo))
        static_cast<PTxBasic&>(o).m_basic.m_comment = v.c_str();
    else if (k == "comment" && label)
        label->m_basic.m_comment = v.c_str();
    else if (k == "label" && res)
        res->m_sec.m_label = v.c_str();
    else if (k == "level" && res)
        res->m_sec.m_level = std::atoi(v.c_str());
    else if (k == "level" && label)
        label->m_secLevel = std::atoi(v.c_str());
    else if (k == "category" && res)
        res->m_sec.m_categories.AddTail(v.c_str());
    else if (k == "default" && o.IsKindOf(&PTxCommon::fakeTypeInfo)) {
        // The mask is written straight into the object, so a bad name can leave some bits behind.
        // ObjectStep then gives up the step and never sends that copy.
        if (!RightsOf(v, &static_cast<PTxCommon&>(o).m_common.m_aclList.m_defAccess))
            return false;
    } else if (k == "match" && net)
        return ParseAddr(v, net->m_match);
    else if (k == "mask" && net)
        return ParseAddr(v, net->m_mask);
    else if (k == "member" && MembersOf(o))
        MembersOf(o)->AddTail(v.c_str());
    else
        return false;
    return true;
}

// object create|change CLASS NAME [FIELD=VALUE ...] | object show|delete CLASS NAME | object list CLASS
bool AdminScript::ObjectStep(const std::vector<std::string>& w) {
    // Step only calls this with at least three words, so w[1] and w[2] exist. The check for w[3]
    // comes after "list", the one form without an object name.
    const std::string& what = w[1];
    if (what == "list" && w.size() == 3) {
        PCmdListResources c;
        c.m_className = w[2].c_str();
        return Send(&c);
    }
    if (w.size() < 4) {
        out_ << "   unknown step\n";
        return false;
    }
    if (what == "show" && w.size() == 4) {
        PCmdGetResource c;
        c.m_className = w[2].c_str();
        c.m_objectName = w[3].c_str();
        return Send(&c);
    }
    if (what == "delete" && w.size() == 4) {
        PCmdDeleteResource c;
        c.m_className = w[2].c_str();
        c.m_objectName = w[3].c_str();
        return Send(&c);
    }
    if (what != "create" && what != "change") {
        out_ << "   unknown step\n";
        return false;
    }
    PCmdChangeResource c;
    PTxObject* o = nullptr;
    if (what == "create") {
        // The factory makes an object of the kind that belongs to the class name, and null means
        // it knows no such class. This decides which fields EditObject will accept.
        o = PTxObjectFactoryBase::Create(w[2].c_str());
        if (!o) {
            out_ << "   no object of class " << w[2] << "\n";
            return false;
        }
        o->m_className = w[2].c_str();
        o->m_objectName = w[3].c_str();
    } else {
        // The prototype serves only to learn which exact type the class has, so that ReadObject
        // can compare the answer with it. An unknown class gives no prototype, no request is sent,
        // and the step ends with "cannot read".
        std::unique_ptr<PTxObject> proto(PTxObjectFactoryBase::Create(w[2].c_str()));
        std::unique_ptr<PTxObject> old(proto ? ReadObject(w[2].c_str(), w[3], *proto->GetFakeTypeInfo())
                                             : nullptr);
        if (!old) {
            out_ << "   cannot read " << w[2] << " " << w[3] << "\n";
            return false;
        }
        // The clone is taken while old still holds the object; release empties old and hands the
        // original to the command as the unedited side.
        o = old->Clone();
        c.m_pOld = old.release();
    }
    // The command receives the new object before the edits, so a bad field can return at once
    // without the loop having to deal with the pointer.
    c.m_pNew = o;
    for (size_t i = 4; i < w.size(); ++i)
        if (!EditObject(*o, w[i])) {
            out_ << "   bad field " << w[i] << "\n";
            return false;
        }
    return Send(&c);
}

// True means that an answer arrived, whether the server accepted or refused the command, so a
// refusal does not stop the script. False means that there was no answer or that it was not an
// answer object.
bool AdminScript::Send(PIdentifiedObject* cmd) {
    PIdentifiedObject* o = s_.Request(cmd);
    if (!o) {
        out_ << "   no answer: " << s_.Error() << "\n";
        // Drops the previous answer, so last_ cannot be mistaken for the result of this request.
        last_.reset();
        return false;
    }
    last_ = AdminSession::AsAnswer(o);
    if (!last_) {
        out_ << "   the answer is not an answer object\n";
        return false;
    }
    PrintAnswer(*last_);
    (last_->m_ok ? accepted_ : refused_)++;
    return true;
}

// Unanswered is what remains of the steps: with 5 steps, 3 accepted and 1 refused, it is 1. That
// remainder includes steps that ended before anything was sent, such as one with a bad field. The
// read made ahead of a change is not counted separately.
std::string AdminScript::Summary() const {
    return std::to_string(steps_) + " requests: " + std::to_string(accepted_) + " accepted, " +
           std::to_string(refused_) + " refused, " + std::to_string(steps_ - accepted_ - refused_) +
           " unanswered";
}

// Goes to Request directly instead of Send, so this preparatory read is neither printed nor
// counted and leaves last_ alone. Null stands for every failure: no answer, a refusal, or an
// object that is not a user.
std::unique_ptr<PTxUser> AdminScript::ReadUser(const std::string& name) {
    PCmdGetResource get;
    get.m_className = "USER";
    get.m_objectName = name.c_str();
    std::unique_ptr<PAnswer> a = AdminSession::AsAnswer(s_.Request(&get));
    if (!a || !a->m_ok || !a->IsKindOf(&PAnswerResource::fakeTypeInfo))
        return nullptr;
    auto* r = static_cast<PAnswerResource*>(a.get());
    if (!r->m_pObject || !r->m_pObject->IsKindOf(&PTxUser::fakeTypeInfo))
        return nullptr;
    std::unique_ptr<PTxUser> u(static_cast<PTxUser*>(r->m_pObject));
    // The answer has to let go of the user, because it is destroyed on return while the caller
    // keeps the object.
    r->m_pObject = nullptr;
    return u;
}

// Like ReadUser, but for any class, and it asks for exactly the given type rather than a derived
// one, so callers can cast the result to that type. The returned object belongs to the caller, who
// has to wrap or delete it.
PTxObject* AdminScript::ReadObject(const char* cls, const std::string& name, const PFakeTypeInfo& type) {
    PCmdGetResource get;
    get.m_className = cls;
    get.m_objectName = name.c_str();
    std::unique_ptr<PAnswer> a = AdminSession::AsAnswer(s_.Request(&get));
    if (!a || !a->m_ok || !a->IsKindOf(&PAnswerResource::fakeTypeInfo))
        return nullptr;
    auto* r = static_cast<PAnswerResource*>(a.get());
    if (!r->m_pObject || r->m_pObject->GetFakeTypeInfo() != &type)
        return nullptr;
    PTxObject* o = r->m_pObject;
    r->m_pObject = nullptr;
    return o;
}

// Edits the copy that will be sent. The two switches go through atoi, so text that does not begin
// with a number is read as 0, which is off.
bool AdminScript::EditHost(PTxHost& h, const std::string& assignment) {
    size_t eq = assignment.find('=');
    if (eq == std::string::npos)
        return false;
    std::string k = assignment.substr(0, eq), v = assignment.substr(eq + 1);
    if (k == "comment")
        h.m_basic.m_comment = v.c_str();
    else if (k == "warning")
        h.m_hostComm.m_warning = static_cast<int8_t>(std::atoi(v.c_str()));
    else if (k == "untrust")
        h.m_hostComm.m_untrust = static_cast<int8_t>(std::atoi(v.c_str()));
    else
        return false;
    return true;
}

// A value is a number for every field here, so it is converted once before the field is known.
// TCP=1 sets the switch at the index of that name to 1.
bool AdminScript::EditSettings(PTxVESK& s, const std::string& assignment) {
    size_t eq = assignment.find('=');
    if (eq == std::string::npos)
        return false;
    std::string k = assignment.substr(0, eq), v = assignment.substr(eq + 1);
    int n = std::atoi(v.c_str());
    // Class names are looked up first, so a class with the same name as one of the fields below
    // would take precedence.
    for (int i = 0; i < PTxVESK::NCLASSACTIVE; ++i)
        if (k == VeskClassActiveNames[i]) {
            s.m_classActive[i] = static_cast<int8_t>(n);
            return true;
        }
    if (k == "length")
        s.m_minLength = n;
    else if (k == "life")
        s.m_maxPwLife = n;
    else if (k == "history")
        s.m_history = n;
    else if (k == "namecheck")
        s.m_nameCheck = static_cast<int8_t>(n);
    else if (k == "inactivity")
        s.m_inactivity = n;
    else if (k == "maxlogins")
        s.m_maxLogins = n;
    else
        return false;
    return true;
}

// Changes one field and leaves the others as they were, which for a changed user are the values
// just read from the server. On false the caller abandons the whole step, so earlier edits of the
// same line are not sent either.
bool AdminScript::Edit(PTxUser& u, const std::string& assignment) {
    size_t eq = assignment.find('=');
    if (eq == std::string::npos)
        return false;
    std::string k = assignment.substr(0, eq), v = assignment.substr(eq + 1);
    if (k == "fullname")
        u.m_fullName = v.c_str();
    else if (k == "shell")
        u.m_shell = v.c_str();
    else if (k == "home")
        u.m_home = v.c_str();
    else if (k == "gecos")
        u.m_gecos = v.c_str();
    else if (k == "pgrp")
        u.m_pgrp = v.c_str();
    else if (k == "country")
        u.m_country = v.c_str();
    else if (k == "phone")
        u.m_phone = v.c_str();
    else if (k == "location")
        u.m_location = v.c_str();
    else if (k == "password")
        u.m_password = v.c_str();
    else if (k == "uid")
        u.m_uid = static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 10));
    else
        return false;
    return true;
}

// The parent is the group's m_supGroup, the same field that PrintAnswer shows as "parent". The gid
// is read in base 10, so a leading zero does not make it octal.
bool AdminScript::EditGroup(PTxGroup& g, const std::string& assignment) {
    size_t eq = assignment.find('=');
    if (eq == std::string::npos)
        return false;
    std::string k = assignment.substr(0, eq), v = assignment.substr(eq + 1);
    if (k == "fullname")
        g.m_fullName = v.c_str();
    else if (k == "parent")
        g.m_supGroup = v.c_str();
    else if (k == "comment")
        g.m_basic.m_comment = v.c_str();
    else if (k == "gid")
        g.m_gid = static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 10));
    else
        return false;
    return true;
}

// The mode is read in base 8 with or without a leading zero: 755 and 0755 both store 493, which
// ModeText shows as "rwxr-xr-x".
bool AdminScript::EditFile(PTxFile& f, const std::string& assignment) {
    size_t eq = assignment.find('=');
    if (eq == std::string::npos)
        return false;
    std::string k = assignment.substr(0, eq), v = assignment.substr(eq + 1);
    if (k == "mode")
        f.m_mode = static_cast<int16_t>(std::strtol(v.c_str(), nullptr, 8));
    else if (k == "owner")
        f.m_owner = v.c_str();
    else if (k == "group")
        f.m_group = v.c_str();
    else if (k == "comment")
        f.m_basic.m_comment = v.c_str();
    else
        return false;
    return true;
}

// Runs one script line. The result only tells RunFile whether to go on: true after any answer,
// false when the step could not be built or got no answer. Each form below checks its word count
// before it reads w by index.
bool AdminScript::Step(const std::vector<std::string>& w) {
    // A blank line or one with only a remark has no words. It is neither echoed nor counted.
    if (w.empty())
        return true;
    const std::string& op = w[0];
    out_ << "> ";
    for (size_t i = 0; i < w.size(); ++i) {
        // The password is the client's secret: never printed.
        bool secret = (op == "login" && i == 2) || w[i].rfind("password=", 0) == 0;
        out_ << (i ? " " : "") << (secret ? std::string(w[i].substr(0, w[i].find('=') + 1)) + "***" : w[i]);
    }
    out_ << "\n";
    // Counted before the step is recognised, so an unknown or badly formed one also enters the
    // summary, as unanswered.
    ++steps_;
    if (op == "init" && w.size() == 1) {
        PCmdInitConnection c;
        return Send(&c);
    }
    if (op == "login" && (w.size() == 3 || w.size() == 4)) {
        PCmdLogin c;
        c.m_userName = w[1].c_str();
        c.m_password = w[2].c_str();
        if (w.size() == 4)
            c.m_agentUser = w[3].c_str();
        return Send(&c);
    }
    if (op == "classes" && w.size() == 1) {
        PCmdListClasses c;
        return Send(&c);
    }
    if (op == "map" && w.size() == 1) {
        PCmdMapClass c;
        return Send(&c);
    }
    if (op == "users" && w.size() == 1) {
        PCmdListUsers c;
        return Send(&c);
    }
    if (op == "show" && w.size() == 2) {
        PCmdGetResource c;
        c.m_className = "USER";
        c.m_objectName = w[1].c_str();
        return Send(&c);
    }
    if (op == "create" && w.size() >= 3) {
        PCmdChangeResource c;
        auto* u = new PTxUser;
        // The command holds the new user before the fields are edited, so the early return on a
        // bad field needs no cleanup of its own.
        c.m_pNew = u;
        u->m_className = "USER";
        u->m_objectName = w[1].c_str();
        // A word other than the three known ones is not rejected here; the user is sent with the
        // tag UgNotSet and the decision is left to the server.
        u->m_tag = w[2] == "both"     ? UgBoth
                   : w[2] == "db"     ? UgQVOnly
                   : w[2] == "native" ? UgUnixOnly
                                      : UgNotSet;
        for (size_t i = 3; i < w.size(); ++i)
            if (!Edit(*u, w[i])) {
                out_ << "   bad field " << w[i] << "\n";
                return false;
            }
        return Send(&c);
    }
    if (op == "change" && w.size() >= 3) {
        std::unique_ptr<PTxUser> old = ReadUser(w[1]);
        if (!old) {
            out_ << "   cannot read user " << w[1] << "\n";
            return false;
        }
        PCmdChangeResource c;
        // Only the clone is edited. The command then carries the user as read in m_pOld and as
        // wanted in m_pNew.
        c.m_pNew = static_cast<PTxUser*>(old->Clone());
        for (size_t i = 2; i < w.size(); ++i)
            if (!Edit(*static_cast<PTxUser*>(c.m_pNew), w[i])) {
                out_ << "   bad field " << w[i] << "\n";
                return false;
            }
        // Released only after every field was accepted; until then old still owns the object and
        // frees it if a bad field ends the step.
        c.m_pOld = old.release();
        return Send(&c);
    }
    if (op == "delete" && w.size() == 2) {
        PCmdDeleteResource c;
        c.m_className = "USER";
        c.m_objectName = w[1].c_str();
        return Send(&c);
    }
    if (op == "groups" && w.size() == 1) {
        PCmdListGroups c;
        return Send(&c);
    }
    if (op == "gshow" && w.size() == 2) {
        PCmdGetResource c;
        c.m_className = "GROUP";
        c.m_objectName = w[1].c_str();
        return Send(&c);
    }
    if (op == "gcreate" && w.size() >= 3) {
        PCmdChangeResource c;
        auto* g = new PTxGroup;
        c.m_pNew = g;
        g->m_className = "GROUP";
        g->m_objectName = w[1].c_str();
        g->m_tag = w[2] == "both"     ? UgBoth
                   : w[2] == "db"     ? UgQVOnly
                   : w[2] == "native" ? UgUnixOnly
                                      : UgNotSet;
        for (size_t i = 3; i < w.size(); ++i)
            if (!EditGroup(*g, w[i])) {
                out_ << "   bad field " << w[i] << "\n";
                return false;
            }
        return Send(&c);
    }
    if (op == "gdelete" && w.size() == 2) {
        PCmdDeleteResource c;
        c.m_className = "GROUP";
        c.m_objectName = w[1].c_str();
        return Send(&c);
    }
    if (op == "join" && (w.size() == 3 || w.size() == 4)) {
        PCmdGroupChangeUser c;
        c.m_group = w[1].c_str();
        c.m_user = w[2].c_str();
        // Without a fourth word m_mode keeps the value the command was constructed with. Base 0
        // also allows a hexadecimal or octal mode.
        if (w.size() == 4)
            c.m_mode = static_cast<uint32_t>(std::strtoul(w[3].c_str(), nullptr, 0));
        return Send(&c);
    }
    if (op == "leave" && w.size() == 3) {
        PCmdGroupDeleteUser c;
        c.m_group = w[1].c_str();
        c.m_user = w[2].c_str();
        return Send(&c);
    }
    if (op == "fshow" && w.size() == 2) {
        PCmdGetResource c;
        c.m_className = "FILE";
        c.m_objectName = w[1].c_str();
        return Send(&c);
    }
    if (op == "fchange" && w.size() >= 3) {
        PCmdGetResource get;
        get.m_className = "FILE";
        get.m_objectName = w[1].c_str();
        std::unique_ptr<PAnswer> a = AdminSession::AsAnswer(s_.Request(&get));
        // r stays null when there was no answer, the server refused, or the answer is of another
        // kind, so one test below covers all of these along with a missing object.
        auto* r = a && a->m_ok && a->IsKindOf(&PAnswerResource::fakeTypeInfo)
                      ? static_cast<PAnswerResource*>(a.get())
                      : nullptr;
        if (!r || !r->m_pObject || !r->m_pObject->IsKindOf(&PTxFile::fakeTypeInfo)) {
            out_ << "   cannot read file " << w[1] << "\n";
            return false;
        }
        PCmdChangeResource c;
        // Takes the file object over from the answer without copying it. The pointer in the answer
        // is cleared at once, since the answer and the command both end with this block and only
        // one may keep the object.
        c.m_pOld = r->m_pObject;
        r->m_pObject = nullptr;
        auto* f = static_cast<PTxFile*>(c.m_pOld->Clone());
        c.m_pNew = f;
        for (size_t i = 2; i < w.size(); ++i)
            if (!EditFile(*f, w[i])) {
                out_ << "   bad field " << w[i] << "\n";
                return false;
            }
        return Send(&c);
    }
    if (op == "dir" && w.size() == 2) {
        PCmdFileDir c;
        c.m_path = w[1].c_str();
        return Send(&c);
    }
    if (op == "host" && w.size() >= 3 && (w[1] == "create" || w[1] == "show" || w[1] == "change")) {
        if (w[1] == "show" && w.size() == 3) {
            PCmdGetResource c;
            c.m_className = "HOST";
            c.m_objectName = w[2].c_str();
            return Send(&c);
        }
        PCmdChangeResource c;
        PTxHost* h;
        if (w[1] == "create") {
            h = new PTxHost;
            h->m_className = "HOST";
            h->m_objectName = w[2].c_str();
        } else {
            std::unique_ptr<PTxObject> old(ReadObject("HOST", w[2], PTxHost::fakeTypeInfo));
            if (!old) {
                out_ << "   cannot read host " << w[2] << "\n";
                return false;
            }
            // Clone comes before release, because after the release old is empty and can no longer
            // be dereferenced.
            h = static_cast<PTxHost*>(old->Clone());
            c.m_pOld = old.release();
        }
        c.m_pNew = h;
        for (size_t i = 3; i < w.size(); ++i)
            if (!EditHost(*h, w[i])) {
                out_ << "   bad field " << w[i] << "\n";
                return false;
            }
        return Send(&c);
    }
    if ((op == "rule" && w.size() == 5) || (op == "rule-" && w.size() == 4)) {
        // A service name, or a port range "LOW-HIGH".
        const std::string& svc = w[3];
        size_t dash = svc.find('-');
        // A range needs a dash that is not the first character and nothing but digits and dashes.
        // "20-25" is a range; "ftp-data" is a service name because of its letters, and "21" is one
        // because it has no dash.
        bool range = dash != std::string::npos && dash > 0 &&
                     svc.find_first_not_of("0123456789-") == std::string::npos;
        uint32_t mask = 0;
        // The op test has to come first: rule- has only four words, so w[4] exists for rule alone.
        // For a removal the mask stays 0.
        if (op == "rule" && !RightsOf(w[4], &mask)) {
            out_ << "   bad rights " << w[4] << "\n";
            return false;
        }
        if (range) {
            PInetACLbyRange rule;
            // The rule stores ports as signed 16-bit numbers, so 50000 becomes -15536 with the
            // same bits. PrintHost casts back to unsigned when it shows the rule.
            rule.m_min = static_cast<int16_t>(std::strtoul(svc.substr(0, dash).c_str(), nullptr, 10));
            rule.m_max = static_cast<int16_t>(std::strtoul(svc.substr(dash + 1).c_str(), nullptr, 10));
            rule.m_access = mask;
            if (op == "rule") {
                PCmdChangeInetACLbyRange c;
                c.m_className = w[1].c_str();
                c.m_objectName = w[2].c_str();
                c.m_rule = rule;
                return Send(&c);
            }
            PCmdDeleteInetACLbyRange c;
            c.m_className = w[1].c_str();
            c.m_objectName = w[2].c_str();
            c.m_rule = rule;
            return Send(&c);
        }
        if (op == "rule") {
            PCmdChangeInetACLbyName c;
            c.m_className = w[1].c_str();
            c.m_objectName = w[2].c_str();
            c.m_rule.m_service = svc.c_str();
            c.m_rule.m_access = mask;
            return Send(&c);
        }
        PCmdDeleteInetACLbyName c;
        c.m_className = w[1].c_str();
        c.m_objectName = w[2].c_str();
        c.m_rule.m_service = svc.c_str();
        return Send(&c);
    }
    if (op == "settings" && w.size() >= 3 && (w[1] == "show" || w[1] == "change")) {
        if (w[1] == "show" && w.size() == 3) {
            PCmdGetResource c;
            c.m_className = "VESK";
            c.m_objectName = w[2].c_str();
            return Send(&c);
        }
        // The exact type is asked for, which makes the cast of the clone to PTxVESK valid.
        std::unique_ptr<PTxObject> old(ReadObject("VESK", w[2], PTxVESK::fakeTypeInfo));
        if (!old) {
            out_ << "   cannot read the settings record " << w[2] << "\n";
            return false;
        }
        PCmdChangeResource c;
        auto* now = static_cast<PTxVESK*>(old->Clone());
        // Both copies are handed over before the edits, and now remains as a plain pointer to the
        // new one for EditSettings to change.
        c.m_pNew = now;
        c.m_pOld = old.release();
        for (size_t i = 3; i < w.size(); ++i)
            if (!EditSettings(*now, w[i])) {
                out_ << "   bad field " << w[i] << "\n";
                return false;
            }
        return Send(&c);
    }
    // Three words are the least ObjectStep relies on; it checks the longer forms itself.
    if (op == "object" && w.size() >= 3)
        return ObjectStep(w);
    if ((op == "member" || op == "member-") && w.size() == 4) {
        if (op == "member") {
            PCmdAddMember c;
            c.m_className = w[1].c_str();
            c.m_objectName = w[2].c_str();
            c.m_member = w[3].c_str();
            return Send(&c);
        }
        PCmdDeleteMember c;
        c.m_className = w[1].c_str();
        c.m_objectName = w[2].c_str();
        c.m_member = w[3].c_str();
        return Send(&c);
    }
    if (op == "services" && w.size() == 1) {
        PCmdListInetServices c;
        return Send(&c);
    }
    if ((op == "category" || op == "category-") && w.size() == 4) {
        if (op == "category") {
            PCmdAddCategory c;
            c.m_className = w[1].c_str();
            c.m_objectName = w[2].c_str();
            c.m_category = w[3].c_str();
            return Send(&c);
        }
        PCmdDeleteCategory c;
        c.m_className = w[1].c_str();
        c.m_objectName = w[2].c_str();
        c.m_category = w[3].c_str();
        return Send(&c);
    }
    if ((op == "acl" && w.size() == 6) || (op == "acl-" && w.size() == 5)) {
        // The position of a name is the number stored as the accessor type, in the same order as
        // the table in AccessorKind.
        static const char* const kinds[] = {"USER", "GROUP", "HOST", "GHOST", "HOSTNP", "HOSTNET"};
        // Stays at this value if the word matches no kind, which the check below turns into an
        // error.
        uint8_t kind = PAccessor::ug_NOTSET;
        for (uint8_t k = 0; k < 6; ++k)
            if (w[3] == kinds[k])
                kind = k;
        uint32_t mask = 0;
        // Rights are parsed only for acl, because acl- ends at the accessor name and has no w[5].
        // The order of the two conditions guards that access.
        if (kind == PAccessor::ug_NOTSET || (op == "acl" && !RightsOf(w[5], &mask))) {
            out_ << "   bad accessor or rights\n";
            return false;
        }
        // Created only after the last check that can end the step, so the entry always reaches one
        // of the two commands.
        auto* e = new PRegACL;
        e->m_accessor.m_type = kind;
        e->m_accessor.m_name = w[4].c_str();
        e->m_access = mask;
        if (op == "acl") {
            PCmdChangeACL c;
            c.m_className = w[1].c_str();
            c.m_objectName = w[2].c_str();
            c.m_entry = e;
            return Send(&c);
        }
        PCmdDeleteACL c;
        c.m_className = w[1].c_str();
        c.m_objectName = w[2].c_str();
        c.m_entry = e;
        return Send(&c);
    }
    if (op == "audit" && w.size() <= 2) {
        PCmdGetAuditRecords c;
        c.m_flags = 0; // every record
        // Without a number at most 100 records are asked for. The printed answer also gives the
        // number of records that were not sent.
        c.m_maxRecords = w.size() == 2 ? static_cast<uint32_t>(std::strtoul(w[1].c_str(), nullptr, 10)) : 100;
        return Send(&c);
    }
    // Ends the server's side of the login only; RunFile goes on with any lines that follow.
    if (op == "logout" && w.size() == 1) {
        PCmdLogout c;
        return Send(&c);
    }
    // Also reached by a known word with the wrong number of words, such as login with a user but
    // no password.
    out_ << "   unknown step\n";
    return false;
}

// Stops at the first step that returns false and leaves the rest of the file unread. A refused
// command does not stop it, so true means that every step got an answer, not that each was
// accepted. An empty file gives true.
bool AdminScript::RunFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        out_ << "cannot open " << path << "\n";
        return false;
    }
    std::string line;
    while (std::getline(in, line))
        if (!Step(AdminScriptWords(line)))
            return false;
    return true;
}
