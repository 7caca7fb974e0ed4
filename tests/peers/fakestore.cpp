#include "fakestore.h"

#include <set>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// ---- what a property's values are and how commands change them ----

enum Conv {
    kText,      // texts
    kTextList,  // texts; a plain operator appends
    kAudit,     // audit-mode names, one u16 mask
    kAccess,    // access-right names, one u32 mask
    kBits16,    // bit values as decimal text, one u16 mask
    kDays,      // day names into the day mask of DAYTIME
    kTimes,     // "HHMM:HHMM" into the times of DAYTIME
    kDate,      // "MM/DD/YY[@HH:MM]" local time into seconds since 1970, u32
    kU32,       // decimal number, u32 (type 9)
    kI32,       // decimal number, int (type 2)
    kU16,       // decimal number, u16 (type 5)
    kU16Zero,   // decimal number, u16; without a value 0
    kByte,      // decimal number, one byte (type 3, size 1)
    kFlag,      // no value: 0x10 stores byte 0, any other operator byte 1
    kClassAct,  // the value names a flag property of its own: byte 1, 0x10 byte 0
    kPwField,   // one field of the PASSWDRULES record; without a value 0
    kAddr,      // dotted address into the mask (field 0) or match (1) of INMASKMATCH
    kPerm,      // native permission text: letters into store, 's' into the byte ref
    kOid,       // object reference of a fixed class (ref)
    kOidList,   // object references of a fixed class; a plain operator appends
    kOidWho,    // reference to a user or group, resolved by name
    kOidMember, // references to members, class resolved by name
};

struct PropRule {
    int side;         // 0 both sides
    const char* cls;  // null: every class
    const char* name; // the property as the command names it
    Conv conv;
    const char* ref;   // kOid/kOidList: the references' class; kPerm: the special-bit byte
    const char* store; // stored under this name (null: the command's name)
    int field;         // kPwField, kAddr: the record field
};

// Properties the readers take as numbers or records, written from what the
// executors send and read back; the first row that fits side, class and
// name wins. Names no row holds are kept as texts.
const PropRule kPropTypes[] = {
    // the settings record
    {1, "VESK", "CLASSACT", kClassAct, nullptr, nullptr, 0},
    {1, "VESK", "LENGTH", kPwField, nullptr, "PASSWDRULES", 0},
    {1, "VESK", "MAX_REP", kPwField, nullptr, "PASSWDRULES", 1},
    {1, "VESK", "LOWER", kPwField, nullptr, "PASSWDRULES", 2},
    {1, "VESK", "UPPER", kPwField, nullptr, "PASSWDRULES", 3},
    {1, "VESK", "NUMERIC", kPwField, nullptr, "PASSWDRULES", 4},
    {1, "VESK", "SPECIAL", kPwField, nullptr, "PASSWDRULES", 5},
    {1, "VESK", "ALPHA", kPwField, nullptr, "PASSWDRULES", 6},
    {1, "VESK", "ALPHANUM", kPwField, nullptr, "PASSWDRULES", 7},
    {1, "VESK", "SUBNAME", kPwField, nullptr, "PASSWDRULES", 8},
    {1, "VESK", "SUBOLD", kPwField, nullptr, "PASSWDRULES", 9},
    {1, "VESK", "INTERVAL", kPwField, nullptr, "PASSWDRULES", 12},
    {1, "VESK", "GRACELOGIN", kPwField, nullptr, "PASSWDRULES", 13},
    {1, "VESK", "HISTORY", kPwField, nullptr, "PASSWDRULES", 16},
    {1, "VESK", "MIN_TIME", kPwField, nullptr, "PASSWDRULES", 17},
    {1, "VESK", "INACT", kU16Zero, nullptr, nullptr, 0},
    {1, "VESK", "MAXLOGINS", kU16Zero, nullptr, nullptr, 0},
    // native files: what a change sends and what the read gives
    {2, "FILE", "user_mode", kPerm, "suid", "usraccs", 0},
    {2, "FILE", "group_mode", kPerm, "sgid", "grpaccs", 0},
    {2, "FILE", "other_mode", kPerm, nullptr, "othaccs", 0},
    {2, "FILE", "OWNER", kText, nullptr, "uid", 0},
    {2, "FILE", "pgrp", kText, nullptr, "gid", 0},
    // native accounts and groups
    {2, nullptr, "id", kI32, nullptr, nullptr, 0},
    {2, nullptr, "users", kTextList, nullptr, nullptr, 0},
    // the database
    {1, nullptr, "AUDIT_MODE", kAudit, nullptr, nullptr, 0},
    {1, nullptr, "RAUDIT", kAudit, nullptr, nullptr, 0},
    {1, nullptr, "UACC", kAccess, nullptr, nullptr, 0},
    {1, nullptr, "OBJ_TYPE", kBits16, nullptr, nullptr, 0},
    {1, nullptr, "DAYS", kDays, nullptr, "DAYTIME", 0},
    {1, nullptr, "TIMES", kTimes, nullptr, "DAYTIME", 0},
    {1, nullptr, "SECLEVEL", kByte, nullptr, nullptr, 0},
    {1, nullptr, "GRACELOGIN", kByte, nullptr, nullptr, 0},
    {1, nullptr, "MAXLOGINS", kU16, nullptr, nullptr, 0},
    {1, nullptr, "PASSWD_INT", kU16, nullptr, nullptr, 0},
    {1, nullptr, "INACT", kU16, nullptr, nullptr, 0},
    {1, nullptr, "CREATE_TIME", kU32, nullptr, nullptr, 0},
    {1, nullptr, "UPDATE_TIME", kU32, nullptr, nullptr, 0},
    {1, nullptr, "PASSWD_L_C", kU32, nullptr, nullptr, 0},
    {1, nullptr, "LAST_ACC_TIME", kU32, nullptr, nullptr, 0},
    {1, nullptr, "SUSPEND_DATE", kDate, nullptr, nullptr, 0},
    {1, nullptr, "RESUME_DATE", kDate, nullptr, nullptr, 0},
    {1, nullptr, "EXPIRE_DATE", kDate, nullptr, nullptr, 0},
    {1, nullptr, "WARNING", kFlag, nullptr, nullptr, 0},
    {1, nullptr, "UNTRUST", kFlag, nullptr, nullptr, 0},
    {1, nullptr, "IS_DISABLED", kFlag, nullptr, nullptr, 0},
    {1, nullptr, "IS_SENSITIVE", kFlag, nullptr, nullptr, 0},
    {1, nullptr, "IS_HIDDEN", kFlag, nullptr, nullptr, 0},
    {1, nullptr, "IS_CONTAINER", kFlag, nullptr, nullptr, 0},
    {1, nullptr, "LOCALAPPS", kFlag, nullptr, nullptr, 0},
    {1, nullptr, "PWD_SYNC", kFlag, nullptr, nullptr, 0},
    {1, nullptr, "PWD_AUTOGEN", kFlag, nullptr, nullptr, 0},
    {1, nullptr, "MASK", kAddr, nullptr, "INMASKMATCH", 0},
    {1, nullptr, "MATCH", kAddr, nullptr, "INMASKMATCH", 1},
    {1, nullptr, "OWNER", kOidWho, nullptr, nullptr, 0},
    {1, nullptr, "UPDATE_WHO", kOidWho, nullptr, nullptr, 0},
    {1, nullptr, "SUSPEND_WHO", kOidWho, nullptr, nullptr, 0},
    {1, nullptr, "SECLABEL", kOid, "SECLABEL", nullptr, 0},
    {1, nullptr, "SUPGROUP", kOid, "GROUP", nullptr, 0},
    {1, nullptr, "CATEGORY", kOidList, "CATEGORY", nullptr, 0},
    {1, nullptr, "USERLIST", kOidList, "USER", nullptr, 0},
    {1, nullptr, "MEMBERS", kOidMember, nullptr, nullptr, 0},
    {1, nullptr, "GROUPS", kOidMember, nullptr, nullptr, 0},
    {1, nullptr, "CLASSACT", kTextList, nullptr, nullptr, 0},
    {1, nullptr, "CONTAINED_ITEMS", kTextList, nullptr, nullptr, 0},
};

const PropRule* rule_of(int side, const std::string& cls, const std::string& name) {
    for (const PropRule& r : kPropTypes)
        if ((r.side == 0 || r.side == side) && (!r.cls || cls == r.cls) && name == r.name)
            return &r;
    return nullptr;
}

struct Named {
    const char* name;
    uint32_t bit;
};

const Named kAuditNames[] = {{"SUCCESS", 0x1}, {"FAILURE", 0x2}, {"LOGINSUCCESS", 0x4}, {"LOGINFAIL", 0x8},
                             {"TRACE", 0x10},  {"ALL", 0x20},    {"DEBUG", 0x40}};
// The rights under the names of both the access value and the access list.
const Named kAccessNames[] = {
    {"READ", 0x1},    {"WRITE", 0x2},     {"MODIFY", 0x4},    {"CREATE", 0x8},       {"ERASE", 0x10},
    {"DELETE", 0x10}, {"FILESCAN", 0x20}, {"reserved", 0x40}, {"EXEC", 0x80},        {"EXECUTE", 0x80},
    {"CHOWN", 0x100}, {"CHGRP", 0x200},   {"CHMOD", 0x400},   {"UTIME", 0x800},      {"SEC", 0x1000},
    {"KILL", 0x2000}, {"JOIN", 0x4000},   {"RENAME", 0x8000}, {"PASSWORD", 0x10000}, {"PERMIT", 0x20000}};
const Named kDayNames[] = {{"sun", 0x80}, {"mon", 0x40}, {"tue", 0x20},      {"wed", 0x10},   {"thu", 0x08},
                           {"fri", 0x04}, {"sat", 0x02}, {"weekdays", 0x7C}, {"anyday", 0xFE}};

template <size_t N> bool bits_of(const Named (&table)[N], const std::string& v, uint32_t* out) {
    if (v == "NONE" || v == "none") {
        *out = 0;
        return true;
    }
    for (const Named& n : table)
        if (v == n.name) {
            *out = n.bit;
            return true;
        }
    return false;
}

bool number_of(const std::string& v, long long* out) {
    if (v.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    long long n = std::strtoll(v.c_str(), &end, 10);
    if (*end || errno)
        return false;
    *out = n;
    return true;
}

bool digits(const std::string& v, size_t at, size_t n) {
    for (size_t i = at; i < at + n; ++i)
        if (i >= v.size() || v[i] < '0' || v[i] > '9')
            return false;
    return true;
}

int two(const std::string& v, size_t at) {
    return (v[at] - '0') * 10 + (v[at + 1] - '0');
}

// "HHMM:HHMM" with hours 0-23 and minutes 0-59.
bool times_of(const std::string& v, DayTime* d) {
    if (v.size() != 9 || v[4] != ':' || !digits(v, 0, 4) || !digits(v, 5, 4))
        return false;
    int sh = two(v, 0), sm = two(v, 2), eh = two(v, 5), em = two(v, 7);
    if (sh > 23 || eh > 23 || sm > 59 || em > 59)
        return false;
    d->startHour = static_cast<uint8_t>(sh);
    d->startMin = static_cast<uint8_t>(sm);
    d->endHour = static_cast<uint8_t>(eh);
    d->endMin = static_cast<uint8_t>(em);
    return true;
}

// "MM/DD/YY" or "MM/DD/YY@HH:MM" in local time (years 70-99 are 1970-1999,
// 00-69 are 2000-2069), as the user builder writes dates; a plain decimal
// number is taken as seconds since 1970.
bool date_of(const std::string& v, uint32_t* out) {
    long long n = 0;
    if (number_of(v, &n)) {
        if (n < 0 || n > 0xFFFFFFFFll)
            return false;
        *out = static_cast<uint32_t>(n);
        return true;
    }
    bool withTime = v.size() == 14;
    if ((v.size() != 8 && !withTime) || v[2] != '/' || v[5] != '/' || !digits(v, 0, 2) || !digits(v, 3, 2) ||
        !digits(v, 6, 2))
        return false;
    if (withTime && (v[8] != '@' || v[11] != ':' || !digits(v, 9, 2) || !digits(v, 12, 2)))
        return false;
    std::tm tm{};
    tm.tm_mon = two(v, 0) - 1;
    tm.tm_mday = two(v, 3);
    int yy = two(v, 6);
    tm.tm_year = yy >= 70 ? yy : yy + 100;
    tm.tm_hour = withTime ? two(v, 9) : 0;
    tm.tm_min = withTime ? two(v, 12) : 0;
    tm.tm_isdst = -1;
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 ||
        tm.tm_min > 59)
        return false;
    time_t t = std::mktime(&tm);
    if (t < 0 || t > 0xFFFFFFFFll)
        return false;
    *out = static_cast<uint32_t>(t);
    return true;
}

// Dotted IPv4 text into the number whose most significant byte is the first.
bool addr_of(const std::string& v, uint32_t* out) {
    unsigned b[4];
    char tail;
    if (std::sscanf(v.c_str(), "%u.%u.%u.%u%c", &b[0], &b[1], &b[2], &b[3], &tail) != 4)
        return false;
    for (unsigned x : b)
        if (x > 255)
            return false;
    *out = (b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    return true;
}

// A native permission text as a change sends it: "-rwx"/"-rwxs" for no
// bits, else an optional leading 's' (the special bit) and the letters r, w
// and x. Gives the letters as "rwx" with '-' for each bit not set.
bool perm_of(const std::string& v, std::string* letters, bool* special) {
    *special = false;
    int bits = 0;
    if (v == "-rwx" || v == "-rwxs") {
        *letters = "---";
        return true;
    }
    size_t i = 0;
    if (!v.empty() && v[0] == 's') {
        *special = true;
        i = 1;
    }
    for (; i < v.size(); ++i) {
        if (v[i] == 'r')
            bits |= 4;
        else if (v[i] == 'w')
            bits |= 2;
        else if (v[i] == 'x')
            bits |= 1;
        else
            return false;
    }
    if (v.empty())
        return false;
    *letters = std::string(bits & 4 ? "r" : "-") + (bits & 2 ? "w" : "-") + (bits & 1 ? "x" : "-");
    return true;
}

// A service access rule: a name, or a port range "<low>-<high>" of two
// 16-bit numbers, written signed (a port above 32767 with its minus sign,
// "-32768--1") or unsigned ("32768-65535"); both are kept as the record's
// 16-bit fields.
bool range_of(const std::string& v, int16_t* lo, int16_t* hi) {
    for (size_t dash = 1; dash < v.size(); ++dash) {
        if (v[dash] != '-')
            continue;
        long long a, b;
        if (number_of(v.substr(0, dash), &a) && number_of(v.substr(dash + 1), &b) && a >= -32768 &&
            a <= 65535 && b >= -32768 && b <= 65535) {
            *lo = static_cast<int16_t>(static_cast<uint16_t>(a));
            *hi = static_cast<int16_t>(static_cast<uint16_t>(b));
            return true;
        }
    }
    return false;
}

// ---- values of a FakeProp ----

// A text field of record i: the kept text, or null when absent.
const char* field_text(const FakeProp& p, size_t i, size_t off) {
    if (i >= p.recs.size() || off + sizeof(char*) > p.recs[i].size())
        return nullptr;
    char* tag;
    std::memcpy(&tag, p.recs[i].data() + off, sizeof tag);
    uintptr_t idx = reinterpret_cast<uintptr_t>(tag);
    if (idx == 0 || idx > p.keep.size())
        return nullptr;
    return p.keep[idx - 1].c_str();
}

template <class R> R rec_of(const FakeProp& p, size_t i) {
    R r{};
    if (i < p.recs.size())
        std::memcpy(&r, p.recs[i].data(), std::min(sizeof r, p.recs[i].size()));
    return r;
}

// Appends value i of src to dst (same type), its texts copied.
void append_value(FakeProp& dst, const FakeProp& src, size_t i) {
    if (src.type == 0) {
        dst.strs.push_back(src.strs[i]);
        return;
    }
    std::vector<char> r = src.recs[i];
    for (size_t off : FakeRecordTextFields(src.type)) {
        if (off + sizeof(char*) > r.size())
            continue;
        const char* t = field_text(src, i, off);
        char* tag = nullptr;
        if (t) {
            dst.keep.emplace_back(t);
            tag = reinterpret_cast<char*>(static_cast<uintptr_t>(dst.keep.size()));
        }
        std::memcpy(r.data() + off, &tag, sizeof tag);
    }
    dst.recs.push_back(std::move(r));
}

size_t value_count(const FakeProp& p) {
    return p.type == 0 ? p.strs.size() : p.recs.size();
}

void erase_value(FakeProp& p, size_t i) {
    if (p.type == 0)
        p.strs.erase(p.strs.begin() + static_cast<long>(i));
    else
        p.recs.erase(p.recs.begin() + static_cast<long>(i));
}

uint32_t scalar_of(const FakeProp& p, size_t i) {
    if (i >= p.recs.size())
        return 0;
    const std::vector<char>& r = p.recs[i];
    if (r.size() == 1)
        return static_cast<uint8_t>(r[0]);
    if (r.size() == 2)
        return rec_of<uint16_t>(p, i);
    return rec_of<uint32_t>(p, i);
}

bool is_scalar(uint8_t t) {
    return t == 2 || t == 3 || t == 4 || t == 5 || t == 9 || t == 14 || t == 21 || t == 22 || t == 24 ||
           t == 30 || t == 32;
}

std::string join_nums(const int64_t* v, size_t n) {
    std::string o;
    for (size_t i = 0; i < n; ++i)
        o += (i ? "," : "") + std::to_string(v[i]);
    return o;
}

FakeProp* prop_of(FakeEntry& e, const std::string& name) {
    for (FakeProp& p : e.props)
        if (p.name == name)
            return &p;
    return nullptr;
}

const FakeProp* prop_of(const FakeEntry& e, const std::string& name) {
    for (const FakeProp& p : e.props)
        if (p.name == name)
            return &p;
    return nullptr;
}

void drop_prop(FakeEntry& e, const std::string& name) {
    for (size_t i = 0; i < e.props.size(); ++i)
        if (e.props[i].name == name) {
            e.props.erase(e.props.begin() + static_cast<long>(i));
            return;
        }
}

// The property, created empty with this type when absent; one held with
// another type (seeded so) starts again empty with this one.
FakeProp& prop_or_new(FakeEntry& e, const std::string& name, uint8_t type, uint16_t elemSize) {
    if (FakeProp* p = prop_of(e, name)) {
        if (p->type != type) {
            *p = FakeProp();
            p->name = name;
            p->type = type;
            p->elemSize = elemSize;
        }
        return *p;
    }
    FakeProp p;
    p.name = name;
    p.type = type;
    p.elemSize = elemSize;
    e.props.push_back(p);
    return e.props.back();
}

} // namespace

// ---- matching ----

bool FakeMatch::Matches(const FakeCommand& c) const {
    if (op != -1 && op != c.op)
        return false;
    if (target != -1 && target != c.target)
        return false;
    if (!cls.empty() && cls != c.cls)
        return false;
    if (!obj.empty()) {
        bool any = false;
        for (const std::string& o : c.objs)
            any = any || o == obj;
        if (!any)
            return false;
    }
    if (!prop.empty()) {
        bool any = false;
        for (const FakeCmdProp& p : c.props)
            any = any || p.name == prop;
        if (!any)
            return false;
    }
    return true;
}

// ---- the store ----

FakeStore::Obj* FakeStore::Find(int side, const std::string& cls, const std::string& name) {
    for (Obj& o : objs_)
        if (o.side == side && o.e.cls == cls && o.e.name == name)
            return &o;
    return nullptr;
}

const FakeStore::Obj* FakeStore::Find(int side, const std::string& cls, const std::string& name) const {
    for (const Obj& o : objs_)
        if (o.side == side && o.e.cls == cls && o.e.name == name)
            return &o;
    return nullptr;
}

void FakeStore::Put(int side, const FakeEntry& e) {
    std::lock_guard<std::mutex> g(mu_);
    if (Obj* o = Find(side, e.cls, e.name)) {
        o->e = e;
        return;
    }
    objs_.push_back({side, e});
}

const FakeEntry* FakeStore::Get(int side, const std::string& cls, const std::string& name) const {
    std::lock_guard<std::mutex> g(mu_);
    const Obj* o = Find(side, cls, name);
    return o ? &o->e : nullptr;
}

std::vector<std::string> FakeStore::Texts(int side, const std::string& cls, const std::string& name,
                                          const std::string& prop) const {
    std::lock_guard<std::mutex> g(mu_);
    std::vector<std::string> out;
    const Obj* o = Find(side, cls, name);
    if (!o)
        return out;
    if (const FakeProp* p = prop_of(o->e, prop))
        for (size_t i = 0; i < value_count(*p); ++i)
            out.push_back(ValueText(*p, i));
    return out;
}

bool FakeStore::Has(int side, const std::string& cls, const std::string& name,
                    const std::string& prop) const {
    std::lock_guard<std::mutex> g(mu_);
    const Obj* o = Find(side, cls, name);
    return o && prop_of(o->e, prop);
}

bool FakeStore::Remove(int side, const std::string& cls, const std::string& name) {
    std::lock_guard<std::mutex> g(mu_);
    for (auto it = objs_.begin(); it != objs_.end(); ++it)
        if (it->side == side && it->e.cls == cls && it->e.name == name) {
            objs_.erase(it);
            return true;
        }
    return false;
}

std::vector<FakeEntry> FakeStore::Entries(int side, const std::string& cls) const {
    std::lock_guard<std::mutex> g(mu_);
    std::vector<FakeEntry> out;
    for (const Obj& o : objs_)
        if (o.side == side && (cls.empty() || o.e.cls == cls))
            out.push_back(o.e);
    return out;
}

void FakeStore::Clear() {
    std::lock_guard<std::mutex> g(mu_);
    objs_.clear();
    failures_.clear();
}

void FakeStore::SetStamps(bool on, uint32_t t) {
    std::lock_guard<std::mutex> g(mu_);
    stamp_ = on;
    clock_ = t;
}

void FakeStore::Fail(const FakeMatch& m, int nth, const FakeReply& reply, bool applyFirst) {
    std::lock_guard<std::mutex> g(mu_);
    Failure f;
    f.match = m;
    f.nth = nth;
    f.reply = reply;
    f.applyFirst = applyFirst;
    failures_.push_back(f);
}

void FakeStore::ClearFailures() {
    std::lock_guard<std::mutex> g(mu_);
    failures_.clear();
}

FakeReply FakeStore::Status(int32_t status, const std::string& arg) {
    FakeReply r;
    r.status = status;
    FakeError e;
    e.major = status;
    if (!arg.empty())
        e.majArgs.push_back(arg);
    r.errors.push_back(e);
    return r;
}

std::string FakeStore::ValueText(const FakeProp& p, size_t i) {
    if (i >= value_count(p))
        return "";
    if (p.type == 0)
        return p.strs[i];
    if (is_scalar(p.type)) {
        uint32_t v = scalar_of(p, i);
        const size_t w = p.recs[i].size();
        if (p.type == 2 || (p.type == 4 && w == 4))
            return std::to_string(static_cast<int32_t>(v));
        if (p.type == 4 && w == 2)
            return std::to_string(static_cast<int16_t>(v));
        return std::to_string(v);
    }
    auto text = [&](size_t off) {
        const char* t = field_text(p, i, off);
        return std::string(t ? t : "");
    };
    switch (p.type) {
    case 1:
        return text(offsetof(ExOID, pOName));
    case 6: {
        ExGconn g = rec_of<ExGconn>(p, i);
        return text(offsetof(ExGconn, pGName)) + ":" + std::to_string(g.lInfo) + ":" +
               std::to_string(g.usMode);
    }
    case 10: {
        ExACL a = rec_of<ExACL>(p, i);
        return text(offsetof(ExACL, pClass)) + ":" + text(offsetof(ExACL, pName)) + ":" +
               std::to_string(a.ulAccess);
    }
    case 11: {
        ExPACL a = rec_of<ExPACL>(p, i);
        return text(offsetof(ExPACL, pClass)) + ":" + text(offsetof(ExPACL, pName)) + ":" +
               text(offsetof(ExPACL, pProgram)) + ":" + std::to_string(a.ulAccess);
    }
    case 15: {
        DayTime d = rec_of<DayTime>(p, i);
        char b[32];
        std::snprintf(b, sizeof b, "%u:%02u%02u:%02u%02u", d.days, d.startHour, d.startMin, d.endHour,
                      d.endMin);
        return b;
    }
    case 17: {
        INETACL a = rec_of<INETACL>(p, i);
        return std::string(a.service, strnlen(a.service, sizeof a.service)) + ":" +
               std::to_string(a.ulAccess);
    }
    case 26: {
        MskMtch m = rec_of<MskMtch>(p, i);
        return std::to_string(m.mask) + ":" + std::to_string(m.match);
    }
    case 27: {
        INSRACL r = rec_of<INSRACL>(p, i);
        return std::to_string(r.lowPort) + ":" + std::to_string(r.highPort) + ":" +
               std::to_string(r.ulAccess);
    }
    case 23: {
        int16_t v[18];
        tagVeskPasswdRules r = rec_of<tagVeskPasswdRules>(p, i);
        std::memcpy(v, &r, sizeof v);
        int64_t w[18];
        for (int k = 0; k < 18; ++k)
            w[k] = v[k];
        return join_nums(w, 18);
    }
    case 16: {
        uint32_t v[10];
        Trpinfo r = rec_of<Trpinfo>(p, i);
        std::memcpy(v, &r, sizeof v);
        int64_t w[10];
        for (int k = 0; k < 10; ++k)
            w[k] = v[k];
        return join_nums(w, 10);
    }
    case 20: {
        Vesk_pwhist h = rec_of<Vesk_pwhist>(p, i);
        std::string o;
        for (int k = 0; k < h.count && k < LNG_PWHIST_MAX; ++k)
            o += (k ? "," : "") + std::string(h.entries[k], strnlen(h.entries[k], sizeof h.entries[k]));
        return o;
    }
    case 34:
        return text(offsetof(ExLOGINFO, str1));
    default:
        return "";
    }
}

// The class under which the database knows a user or group name.
std::string FakeStore::AccessorClassOf(const std::string& name) const {
    for (const char* cls : {"USER", "GROUP"})
        if (Find(kDatabase, cls, name))
            return cls;
    return "USER";
}

namespace {
// The class of a member named in a group-like object of class cls: the class
// of a database object of that name, else cls without its leading G (GHOST
// holds HOST objects), else cls.
std::string member_class(const std::vector<std::pair<std::string, std::string>>& known,
                         const std::string& cls, const std::string& name) {
    for (const auto& k : known)
        if (k.second == name)
            return k.first;
    if (cls.size() > 1 && cls[0] == 'G')
        return cls.substr(1);
    return cls;
}

// Removes the value whose text is v; drops the property once it is empty.
// false when the property does not hold the value.
bool remove_value(FakeEntry& e, const std::string& name, const std::string& v) {
    FakeProp* p = prop_of(e, name);
    if (!p)
        return false;
    bool found = false;
    for (size_t i = 0; i < value_count(*p); ++i)
        if (FakeStore::ValueText(*p, i) == v) {
            erase_value(*p, i);
            found = true;
            break;
        }
    if (value_count(*p) == 0)
        drop_prop(e, name);
    return found;
}

bool has_value(const FakeProp& p, const std::string& v) {
    for (size_t i = 0; i < value_count(p); ++i)
        if (FakeStore::ValueText(p, i) == v)
            return true;
    return false;
}

void set_scalar(FakeEntry& e, const std::string& name, uint8_t type, uint16_t size, int64_t v) {
    drop_prop(e, name);
    e.props.push_back(FakeProp::Scalar(name, type, size, {v}));
}

// One record property (a single value), read or made with defaults.
template <class R> R record_or(const FakeEntry& e, const std::string& name, const R& def) {
    const FakeProp* p = prop_of(e, name);
    return p && !p->recs.empty() && p->recs[0].size() >= sizeof(R) ? rec_of<R>(*p, 0) : def;
}

template <class R> void set_record(FakeEntry& e, const std::string& name, uint8_t type, const R& r) {
    drop_prop(e, name);
    e.props.push_back(FakeProp::Records(name, type, &r, sizeof r, 1));
}
} // namespace

// Applies one property of a create or change to an entry. The values have
// been checked (BadValue) before anything changed. False when the property
// is to lose a value it does not hold (the agent refuses that: 10047).
bool FakeStore::ApplyProp(int side, FakeEntry& e, const FakeCmdProp& cp,
                          const std::vector<std::pair<std::string, std::string>>& known) {
    const PropRule* rule = rule_of(side, e.cls, cp.name);
    const Conv conv = rule ? rule->conv : kText;
    const std::string name = rule && rule->store ? rule->store : cp.name;
    const bool removes = cp.op & 0x10;
    const bool adds = cp.op & 0x8;
    const bool empty = !cp.hasValue || cp.value.empty();
    switch (conv) {
    case kText:
    case kTextList: {
        const bool list = conv == kTextList;
        if (removes && empty) {
            drop_prop(e, name);
        } else if (removes) {
            if (!remove_value(e, name, cp.value))
                return false;
        } else if (!list && !adds && empty) {
            drop_prop(e, name); // an emptied text, or none, clears the property
        } else if (!cp.hasValue) {
            prop_or_new(e, name, 0, 0); // added without a value: present, no values
        } else if (list || adds) {
            FakeProp& p = prop_or_new(e, name, 0, 0);
            if (!list || !has_value(p, cp.value))
                p.strs.push_back(cp.value);
        } else {
            drop_prop(e, name);
            e.props.push_back(FakeProp::Str(name, {cp.value}));
        }
        break;
    }
    case kAudit:
    case kAccess:
    case kBits16: {
        uint32_t bits = 0;
        long long n = 0;
        if (conv == kAudit)
            bits_of(kAuditNames, cp.value, &bits);
        else if (conv == kAccess)
            bits_of(kAccessNames, cp.value, &bits);
        else if (number_of(cp.value, &n))
            bits = static_cast<uint32_t>(n);
        const FakeProp* p = prop_of(e, name);
        uint32_t old = p && !p->recs.empty() ? scalar_of(*p, 0) : 0;
        uint32_t v = removes ? (old & ~bits) : adds ? (old | bits) : bits;
        if (conv == kAccess)
            set_scalar(e, name, 9, 4, v);
        else
            set_scalar(e, name, 5, 2, v & 0xFFFF);
        break;
    }
    case kDays:
    case kTimes: {
        DayTime d = record_or(e, name, DayTime{0, 0, 0, 23, 59});
        if (conv == kDays) {
            uint32_t bits = 0;
            bits_of(kDayNames, cp.value, &bits);
            d.days = static_cast<uint8_t>(removes ? (d.days & ~bits) : adds ? (d.days | bits) : bits);
        } else if (!times_of(cp.value, &d)) {
            d.startHour = d.startMin = 0; // no times: the whole day
            d.endHour = 23;
            d.endMin = 59;
        }
        set_record(e, name, 15, d);
        break;
    }
    case kDate: {
        uint32_t t = 0;
        if (removes || empty || !date_of(cp.value, &t))
            drop_prop(e, name);
        else
            set_scalar(e, name, 9, 4, t);
        break;
    }
    case kU32:
    case kI32:
    case kU16:
    case kU16Zero:
    case kByte: {
        long long n = 0;
        if (removes || empty || !number_of(cp.value, &n)) {
            drop_prop(e, name);
            if (conv == kU16Zero)
                set_scalar(e, name, 5, 2, 0);
            break;
        }
        if (conv == kU32)
            set_scalar(e, name, 9, 4, n);
        else if (conv == kI32)
            set_scalar(e, name, 2, 4, n);
        else if (conv == kByte)
            set_scalar(e, name, 3, 1, n);
        else
            set_scalar(e, name, 5, 2, n);
        break;
    }
    case kFlag:
        drop_prop(e, name);
        if (cp.hasValue && cp.value == "-1")
            break; // back to not set
        set_scalar(e, name, 3, 1, removes ? 0 : 1);
        break;
    case kClassAct:
        if (!empty)
            set_scalar(e, cp.value, 3, 1, removes ? 0 : 1);
        break;
    case kPwField: {
        tagVeskPasswdRules r = record_or(e, name, tagVeskPasswdRules{});
        int16_t f[18];
        std::memcpy(f, &r, sizeof f);
        long long n = 0;
        f[rule->field] = static_cast<int16_t>(!empty && number_of(cp.value, &n) ? n : 0);
        std::memcpy(&r, f, sizeof f);
        set_record(e, name, 23, r);
        break;
    }
    case kAddr: {
        MskMtch m = record_or(e, name, MskMtch{0, 0});
        uint32_t a = 0;
        if (!empty)
            addr_of(cp.value, &a);
        (rule->field == 0 ? m.mask : m.match) = a;
        set_record(e, name, 26, m);
        break;
    }
    case kPerm: {
        std::string letters;
        bool special = false;
        if (!perm_of(cp.value, &letters, &special))
            break;
        drop_prop(e, name);
        e.props.push_back(FakeProp::Str(name, {letters}));
        if (rule->ref)
            set_scalar(e, rule->ref, 3, 1, special ? 1 : 0);
        break;
    }
    case kOid:
    case kOidList:
    case kOidWho:
    case kOidMember: {
        const bool list = conv == kOidList || conv == kOidMember;
        if (removes || (!list && empty)) {
            if (empty)
                drop_prop(e, name);
            else if (!remove_value(e, name, cp.value))
                return false;
            break;
        }
        if (empty)
            break;
        std::string cls = conv == kOidWho      ? AccessorClassOf(cp.value)
                          : conv == kOidMember ? member_class(known, e.cls, cp.value)
                                               : rule->ref;
        FakeProp one = FakeProp::Oid(name, {{cls, cp.value}});
        if (!list) {
            drop_prop(e, name);
            e.props.push_back(one);
            break;
        }
        FakeProp& l = prop_or_new(e, name, 1, sizeof(ExOID));
        if (!has_value(l, cp.value))
            append_value(l, one, 0);
        break;
    }
    }
    return true;
}

// Applies the properties in order; on the first value to remove that the
// entry does not hold, stops and gives that value (the caller then keeps
// the entry as it was).
std::string FakeStore::ApplyProps(int side, FakeEntry& e, const std::vector<FakeCmdProp>& props) {
    std::vector<std::pair<std::string, std::string>> known;
    for (const Obj& o : objs_)
        if (o.side == kDatabase)
            known.emplace_back(o.e.cls, o.e.name);
    for (const FakeCmdProp& cp : props)
        if (!ApplyProp(side, e, cp, known))
            return cp.value;
    return "";
}

// Checks the values a command gives before the store changes: every value
// that the store converts must convert. Empty on success, else the bad value.
std::string FakeStore::BadValue(int side, const std::string& cls, const std::vector<FakeCmdProp>& props) {
    for (const FakeCmdProp& cp : props) {
        const PropRule* rule = rule_of(side, cls, cp.name);
        if (!rule || !cp.hasValue || cp.value.empty())
            continue;
        uint32_t u;
        long long n;
        DayTime d{};
        std::string letters;
        bool special;
        bool ok = true;
        switch (rule->conv) {
        case kAudit:
            ok = bits_of(kAuditNames, cp.value, &u);
            break;
        case kAccess:
            ok = bits_of(kAccessNames, cp.value, &u);
            break;
        case kDays:
            ok = bits_of(kDayNames, cp.value, &u);
            break;
        case kTimes:
            ok = times_of(cp.value, &d);
            break;
        case kDate:
            ok = date_of(cp.value, &u);
            break;
        case kAddr:
            ok = addr_of(cp.value, &u);
            break;
        case kPerm:
            ok = perm_of(cp.value, &letters, &special);
            break;
        case kFlag:
            ok = cp.value == "-1" || number_of(cp.value, &n);
            break;
        case kBits16:
        case kU32:
        case kI32:
        case kU16:
        case kU16Zero:
        case kByte:
        case kPwField:
            ok = (cp.op & 0x10) || number_of(cp.value, &n);
            break;
        default:
            break;
        }
        if (!ok)
            return cp.name + "=" + cp.value;
    }
    return "";
}

FakeReply FakeStore::Query(const FakeCommand& c) {
    FakeReply r;
    std::string obj = c.objs.empty() ? "*" : c.objs[0];
    // A find over every class lists the classes: one entry for each, the
    // first object of the class standing for it.
    const bool classes = c.cls.empty() && c.op == 0x20;
    std::set<std::string> listed;
    for (const Obj& o : objs_) {
        if (o.side != c.target)
            continue;
        if (!c.cls.empty() && o.e.cls != c.cls)
            continue;
        if (obj != "*" && o.e.name != obj)
            continue;
        if (classes && !listed.insert(o.e.cls).second)
            continue;
        r.entries.push_back(o.e);
    }
    if (r.entries.empty())
        return Status(kNotFound, obj);
    return r;
}

uint32_t FakeStore::Now() const {
    return clock_ ? clock_ : static_cast<uint32_t>(std::time(nullptr));
}

// A database object records when it was created and changed and by whom
// (the command's user).
void FakeStore::Stamp(const FakeCommand& c, FakeEntry& e, bool created) {
    if (c.target != kDatabase)
        return;
    uint32_t now = Now();
    if (created)
        set_scalar(e, "CREATE_TIME", 9, 4, now);
    set_scalar(e, "UPDATE_TIME", 9, 4, now);
    drop_prop(e, "UPDATE_WHO");
    if (!c.user.empty())
        e.props.push_back(FakeProp::Oid("UPDATE_WHO", {{"USER", c.user}}));
}

FakeReply FakeStore::Create(const FakeCommand& c) {
    if (c.objs.empty())
        return Status(kBadCommand, c.text);
    for (const std::string& n : c.objs)
        if (Find(c.target, c.cls, n))
            return Status(kExists, n);
    std::string bad = BadValue(c.target, c.cls, c.props);
    if (!bad.empty())
        return Status(kBadCommand, bad);
    std::vector<FakeEntry> made;
    for (const std::string& n : c.objs) {
        made.push_back(FakeEntry{c.cls, true, n, {}});
        std::string missing = ApplyProps(c.target, made.back(), c.props);
        if (!missing.empty())
            return Status(kNotFound, missing);
        if (stamp_)
            Stamp(c, made.back(), true);
    }
    for (FakeEntry& e : made)
        objs_.push_back({c.target, e});
    return FakeReply();
}

FakeReply FakeStore::Change(const FakeCommand& c) {
    if (c.objs.empty())
        return Status(kBadCommand, c.text);
    for (const std::string& n : c.objs)
        if (!Find(c.target, c.cls, n))
            return Status(kNotFound, n);
    std::string bad = BadValue(c.target, c.cls, c.props);
    if (!bad.empty())
        return Status(kBadCommand, bad);
    // Each object changes on a copy first: a refused command changes nothing.
    std::vector<FakeEntry> changed;
    for (const std::string& n : c.objs) {
        changed.push_back(Find(c.target, c.cls, n)->e);
        std::string missing = ApplyProps(c.target, changed.back(), c.props);
        if (!missing.empty())
            return Status(kNotFound, missing);
        if (stamp_)
            Stamp(c, changed.back(), false);
    }
    for (size_t i = 0; i < c.objs.size(); ++i)
        Find(c.target, c.cls, c.objs[i])->e = changed[i];
    return FakeReply();
}

namespace {
// Drops every group connection to group g from a user entry.
void drop_connection(FakeEntry& e, const std::string& g) {
    FakeProp* p = prop_of(e, "GROUPS");
    if (!p || p->type != 6)
        return;
    for (size_t i = p->recs.size(); i-- > 0;) {
        const char* gn = field_text(*p, i, offsetof(ExGconn, pGName));
        if (gn && g == gn)
            erase_value(*p, i);
    }
    if (p->recs.empty())
        drop_prop(e, "GROUPS");
}
} // namespace

// Removes the objects; in the database a removed group also leaves its
// subgroups (SUPGROUP) and its users' connections, a removed user the
// groups' USERLIST.
FakeReply FakeStore::RemoveCmd(const FakeCommand& c) {
    if (c.objs.empty())
        return Status(kBadCommand, c.text);
    for (const std::string& n : c.objs)
        if (!Find(c.target, c.cls, n))
            return Status(kNotFound, n);
    for (const std::string& n : c.objs) {
        for (auto it = objs_.begin(); it != objs_.end(); ++it)
            if (it->side == c.target && it->e.cls == c.cls && it->e.name == n) {
                objs_.erase(it);
                break;
            }
        if (c.target != kDatabase)
            continue;
        for (Obj& o : objs_) {
            if (o.side != kDatabase)
                continue;
            if (c.cls == "GROUP" && o.e.cls == "GROUP") {
                const FakeProp* sup = prop_of(o.e, "SUPGROUP");
                if (sup && sup->type == 1 && !sup->recs.empty() && ValueText(*sup, 0) == n)
                    drop_prop(o.e, "SUPGROUP");
            }
            if (c.cls == "GROUP" && o.e.cls == "USER")
                drop_connection(o.e, n);
            if (c.cls == "USER" && o.e.cls == "GROUP")
                remove_value(o.e, "USERLIST", n);
        }
    }
    return FakeReply();
}

// join / join- of database users: every object is a user, every GROUP
// property a group; the OBJ_TYPE properties give the connection mode (set
// and clear forms, bit values as numbers). The user's GROUPS gets (or
// loses) one connection per group, the group's USERLIST the user. A join of
// a user already connected replaces the mode; a join- of one not connected
// is refused with 10047.
FakeReply FakeStore::Join(const FakeCommand& c, bool add) {
    std::vector<std::string> groups;
    uint32_t setBits = 0, clearBits = 0;
    for (const FakeCmdProp& p : c.props) {
        if (p.name == "GROUP")
            groups.push_back(p.value);
        long long n = 0;
        if (p.name == "OBJ_TYPE" && number_of(p.value, &n)) {
            if (p.op & 0x10)
                clearBits |= static_cast<uint32_t>(n);
            else
                setBits |= static_cast<uint32_t>(n);
        }
    }
    if (c.objs.empty() || groups.empty())
        return Status(kBadCommand, c.text);
    for (const std::string& u : c.objs)
        if (!Find(c.target, c.cls, u))
            return Status(kNotFound, u);
    for (const std::string& g : groups)
        if (!Find(c.target, "GROUP", g))
            return Status(kNotFound, g);
    auto connected = [&](const FakeEntry& ue, const std::string& g) {
        const FakeProp* p = prop_of(ue, "GROUPS");
        for (size_t i = 0; p && p->type == 6 && i < p->recs.size(); ++i) {
            const char* gn = field_text(*p, i, offsetof(ExGconn, pGName));
            if (gn && g == gn)
                return true;
        }
        return false;
    };
    if (!add)
        for (const std::string& u : c.objs)
            for (const std::string& g : groups)
                if (!connected(Find(c.target, c.cls, u)->e, g))
                    return Status(kNotFound, g);
    for (const std::string& u : c.objs) {
        for (const std::string& g : groups) {
            FakeEntry& ue = Find(c.target, c.cls, u)->e;
            if (!add) {
                drop_connection(ue, g);
                remove_value(Find(c.target, "GROUP", g)->e, "USERLIST", u);
                continue;
            }
            FakeProp& conns = prop_or_new(ue, "GROUPS", 6, sizeof(ExGconn));
            FakeProp kept = conns;
            kept.recs.clear();
            kept.keep.clear();
            ExGconn gc{};
            std::string auName = c.user;
            for (size_t i = 0; i < conns.recs.size(); ++i) {
                const char* gn = field_text(conns, i, offsetof(ExGconn, pGName));
                if (gn && g == gn) {
                    ExGconn old = rec_of<ExGconn>(conns, i);
                    gc.usMode = old.usMode;
                    gc.lInfo = old.lInfo;
                    continue;
                }
                append_value(kept, conns, i);
            }
            gc.usMode = static_cast<uint16_t>((gc.usMode | setBits) & ~clearBits);
            gc.pGName = const_cast<char*>(g.c_str());
            gc.AuName = const_cast<char*>(auName.c_str());
            append_value(kept, FakeProp::Gconn("GROUPS", {gc}), 0);
            conns = kept;
            std::vector<std::pair<std::string, std::string>> none;
            ApplyProp(c.target, Find(c.target, "GROUP", g)->e, FakeCmdProp{"USERLIST", true, u, 0}, none);
        }
    }
    return FakeReply();
}

namespace {
const char* const kAccessorProps[] = {"USER", "GROUP", "HOST", "GHOST", "HOSTNET", "HOSTNP"};

// The index of the first value of p that same() accepts, or -1.
template <class Same> long find_value(const FakeProp* p, Same same) {
    for (size_t i = 0; p && i < value_count(*p); ++i)
        if (same(i))
            return static_cast<long>(i);
    return -1;
}

// Replaces value at (or appends one when at is -1) with the single value of one.
void put_value(FakeEntry& e, const FakeProp& one, long at) {
    FakeProp& l = prop_or_new(e, one.name, one.type, one.elemSize);
    if (at < 0) {
        append_value(l, one, 0);
        return;
    }
    FakeProp rebuilt = l;
    rebuilt.recs.clear();
    rebuilt.keep.clear();
    for (size_t i = 0; i < l.recs.size(); ++i) {
        if (static_cast<long>(i) == at)
            append_value(rebuilt, one, 0);
        else
            append_value(rebuilt, l, i);
    }
    l = rebuilt;
}
} // namespace

// auth / auth-: one access rule of an object. An accessor property (USER,
// GROUP, HOST, GHOST, HOSTNET, HOSTNP: the property's name is the accessor's
// class) makes an access-list entry (ACL; with PROGRAM one of the program
// access list, PACL); a SERVICE property a network rule (INETACL by service
// name, INSERVRNGE for a port range "<low>-<high>"). UACC values give the
// access. auth of a rule that exists replaces its access in place; auth- of
// one that does not exist is refused with 10047.
FakeReply FakeStore::Auth(const FakeCommand& c, bool add) {
    std::string accCls, accName, program, service;
    bool hasService = false;
    uint32_t access = 0;
    for (const FakeCmdProp& p : c.props) {
        for (const char* a : kAccessorProps)
            if (p.name == a) {
                accCls = a;
                accName = p.value;
            }
        if (p.name == "PROGRAM")
            program = p.value;
        if (p.name == "SERVICE") {
            hasService = true;
            service = p.value;
        }
        if (p.name == "UACC") {
            uint32_t bits = 0;
            if (!bits_of(kAccessNames, p.value, &bits))
                return Status(kBadCommand, p.value);
            access |= bits;
        }
    }
    if (c.objs.empty() || (accName.empty() && service.empty()))
        return Status(kBadCommand, c.text);
    int16_t lo = 0, hi = 0;
    const bool range = hasService && range_of(service, &lo, &hi);
    if (hasService && !range && service.size() >= sizeof(INETACL::service))
        return Status(kBadCommand, service);
    for (const std::string& n : c.objs)
        if (!Find(c.target, c.cls, n))
            return Status(kNotFound, n);
    const bool pacl = !hasService && !program.empty();
    const std::string propName = range ? "INSERVRNGE" : hasService ? "INETACL" : pacl ? "PACL" : "ACL";
    for (const std::string& n : c.objs) {
        FakeEntry& e = Find(c.target, c.cls, n)->e;
        const FakeProp* p = prop_of(e, propName);
        long at;
        FakeProp one;
        if (range) {
            at = find_value(p, [&](size_t i) {
                INSRACL r = rec_of<INSRACL>(*p, i);
                return r.lowPort == lo && r.highPort == hi;
            });
            INSRACL r{lo, hi, access};
            one = FakeProp::Records(propName, 27, &r, sizeof r, 1);
        } else if (hasService) {
            at = find_value(p, [&](size_t i) {
                INETACL r = rec_of<INETACL>(*p, i);
                return service == std::string(r.service, strnlen(r.service, sizeof r.service));
            });
            INETACL r{};
            std::snprintf(r.service, sizeof r.service, "%s", service.c_str());
            r.ulAccess = access;
            one = FakeProp::Records(propName, 17, &r, sizeof r, 1);
        } else {
            size_t offC = pacl ? offsetof(ExPACL, pClass) : offsetof(ExACL, pClass);
            size_t offN = pacl ? offsetof(ExPACL, pName) : offsetof(ExACL, pName);
            at = find_value(p, [&](size_t i) {
                const char *ec = field_text(*p, i, offC), *en = field_text(*p, i, offN);
                const char* ep = pacl ? field_text(*p, i, offsetof(ExPACL, pProgram)) : nullptr;
                return ec && en && accCls == ec && accName == en && (!pacl || (ep && program == ep));
            });
            if (pacl) {
                ExPACL a{};
                a.ulAccess = access;
                a.pClass = const_cast<char*>(accCls.c_str());
                a.pName = const_cast<char*>(accName.c_str());
                a.pProgram = const_cast<char*>(program.c_str());
                one = FakeProp::Pacl(propName, {a});
            } else {
                ExACL a{};
                a.ulAccess = access;
                a.pClass = const_cast<char*>(accCls.c_str());
                a.pName = const_cast<char*>(accName.c_str());
                one = FakeProp::Acl(propName, {a});
            }
        }
        if (!add) {
            if (at < 0)
                return Status(kNotFound, hasService ? service : accName);
            FakeProp* mp = prop_of(e, propName);
            erase_value(*mp, static_cast<size_t>(at));
            if (mp->recs.empty())
                drop_prop(e, propName);
            continue;
        }
        put_value(e, one, at);
    }
    return FakeReply();
}

FakeReply FakeStore::Apply(const FakeCommand& c) {
    std::lock_guard<std::mutex> g(mu_);
    const FakeReply* how = nullptr;
    for (Failure& f : failures_) {
        if (f.spent || !f.match.Matches(c))
            continue;
        ++f.seen;
        if (f.nth > 0 && f.seen != f.nth)
            continue;
        if (f.nth > 0)
            f.spent = true;
        if (!f.applyFirst)
            return f.reply;
        how = &f.reply;
        break;
    }
    FakeReply r;
    switch (c.op) {
    case 1:
    case 0x20:
        r = Query(c);
        break;
    case 8:
        r = Create(c);
        break;
    case 4:
        r = Change(c);
        break;
    case 0x10:
        r = RemoveCmd(c);
        break;
    case 0x4004:
        r = Join(c, true);
        break;
    case 0x4010:
        r = Join(c, false);
        break;
    case 0x20004:
        r = Auth(c, true);
        break;
    case 0x20010:
        r = Auth(c, false);
        break;
    default:
        r = Status(kBadCommand, c.text);
        break;
    }
    if (how) { // applied; the answer goes out as the failure says
        r.entriesPerChunk = how->entriesPerChunk;
        r.closeAfterChunks = how->closeAfterChunks;
        r.closeBeforeReply = how->closeBeforeReply;
        r.silent = how->silent;
    }
    return r;
}
