#include "fakestore.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
  kU32,       // decimal number, u32 (type 9)
  kI32,       // decimal number, int (type 2)
  kU16,       // decimal number, u16 (type 5)
  kByte,      // decimal number, one byte (type 3, size 1)
  kFlag,      // no value: 0x10 stores byte 0, any other operator byte 1
  kOid,       // object reference of a fixed class (cls)
  kOidList,   // object references of a fixed class; a plain operator appends
  kOidWho,    // reference to a user or group, resolved by name
  kOidMember, // references to members, class resolved by name
};

struct PropRule {
  const char *name;
  Conv conv;
  const char *cls;    // kOid / kOidList: the class of the references
  const char *store;  // stored under this name (DAYS, TIMES: DAYTIME)
};

// Properties the readers take as numbers or records. Names the table does
// not hold are kept as texts.
const PropRule kPropTypes[] = {
    {"AUDIT_MODE", kAudit, nullptr, nullptr},
    {"RAUDIT", kAudit, nullptr, nullptr},
    {"UACC", kAccess, nullptr, nullptr},
    {"OBJ_TYPE", kBits16, nullptr, nullptr},
    {"DAYS", kDays, nullptr, "DAYTIME"},
    {"TIMES", kTimes, nullptr, "DAYTIME"},
    {"SECLEVEL", kByte, nullptr, nullptr},
    {"GRACELOGIN", kByte, nullptr, nullptr},
    {"MAXLOGINS", kU16, nullptr, nullptr},
    {"PASSWD_INT", kU16, nullptr, nullptr},
    {"CREATE_TIME", kU32, nullptr, nullptr},
    {"UPDATE_TIME", kU32, nullptr, nullptr},
    {"PASSWD_L_C", kU32, nullptr, nullptr},
    {"LAST_ACC_TIME", kU32, nullptr, nullptr},
    {"SUSPEND_DATE", kU32, nullptr, nullptr},
    {"RESUME_DATE", kU32, nullptr, nullptr},
    {"EXPIRE_DATE", kU32, nullptr, nullptr},
    {"WARNING", kFlag, nullptr, nullptr},
    {"UNTRUST", kFlag, nullptr, nullptr},
    {"IS_DISABLED", kFlag, nullptr, nullptr},
    {"IS_SENSITIVE", kFlag, nullptr, nullptr},
    {"IS_HIDDEN", kFlag, nullptr, nullptr},
    {"IS_CONTAINER", kFlag, nullptr, nullptr},
    {"LOCALAPPS", kFlag, nullptr, nullptr},
    {"PWD_SYNC", kFlag, nullptr, nullptr},
    {"PWD_AUTOGEN", kFlag, nullptr, nullptr},
    {"OWNER", kOidWho, nullptr, nullptr},
    {"UPDATE_WHO", kOidWho, nullptr, nullptr},
    {"SUSPEND_WHO", kOidWho, nullptr, nullptr},
    {"SECLABEL", kOid, "SECLABEL", nullptr},
    {"SUPGROUP", kOid, "GROUP", nullptr},
    {"CATEGORY", kOidList, "CATEGORY", nullptr},
    {"USERLIST", kOidList, "USER", nullptr},
    {"MEMBERS", kOidMember, nullptr, nullptr},
    {"GROUPS", kOidMember, nullptr, nullptr},
    {"CLASSACT", kTextList, nullptr, nullptr},
    {"CONTAINED_ITEMS", kTextList, nullptr, nullptr},
    {"users", kTextList, nullptr, nullptr},
    {"id", kU32, nullptr, nullptr},
};

const PropRule *rule_of(const std::string &name) {
  for (const PropRule &r : kPropTypes)
    if (name == r.name) return &r;
  return nullptr;
}

struct Named {
  const char *name;
  uint32_t bit;
};

const Named kAuditNames[] = {{"SUCCESS", 0x1}, {"FAILURE", 0x2}, {"LOGINSUCCESS", 0x4}, {"LOGINFAIL", 0x8},
                             {"TRACE", 0x10},  {"ALL", 0x20},    {"DEBUG", 0x40}};
// The rights under the names of both the access value and the access list.
const Named kAccessNames[] = {
    {"READ", 0x1},      {"WRITE", 0x2},     {"MODIFY", 0x4},  {"CREATE", 0x8},       {"ERASE", 0x10},
    {"DELETE", 0x10},   {"FILESCAN", 0x20}, {"reserved", 0x40}, {"EXEC", 0x80},      {"EXECUTE", 0x80},
    {"CHOWN", 0x100},   {"CHGRP", 0x200},   {"CHMOD", 0x400}, {"UTIME", 0x800},      {"SEC", 0x1000},
    {"KILL", 0x2000},   {"JOIN", 0x4000},   {"RENAME", 0x8000}, {"PASSWORD", 0x10000}, {"PERMIT", 0x20000}};
const Named kDayNames[] = {{"sun", 0x80}, {"mon", 0x40}, {"tue", 0x20},      {"wed", 0x10},   {"thu", 0x08},
                           {"fri", 0x04}, {"sat", 0x02}, {"weekdays", 0x7C}, {"anyday", 0xFE}};

template <size_t N>
bool bits_of(const Named (&table)[N], const std::string &v, uint32_t *out) {
  if (v == "NONE" || v == "none") {
    *out = 0;
    return true;
  }
  for (const Named &n : table)
    if (v == n.name) {
      *out = n.bit;
      return true;
    }
  return false;
}

bool number_of(const std::string &v, long long *out) {
  if (v.empty()) return false;
  char *end = nullptr;
  long long n = std::strtoll(v.c_str(), &end, 10);
  if (*end) return false;
  *out = n;
  return true;
}

// "HHMM:HHMM" with hours 0-23 and minutes 0-59.
bool times_of(const std::string &v, DayTime *d) {
  if (v.size() != 9 || v[4] != ':') return false;
  for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 7u, 8u})
    if (v[i] < '0' || v[i] > '9') return false;
  auto two = [&](size_t at) { return static_cast<uint8_t>((v[at] - '0') * 10 + (v[at + 1] - '0')); };
  uint8_t sh = two(0), sm = two(2), eh = two(5), em = two(7);
  if (sh > 23 || eh > 23 || sm > 59 || em > 59) return false;
  d->startHour = sh;
  d->startMin = sm;
  d->endHour = eh;
  d->endMin = em;
  return true;
}

// ---- values of a FakeProp ----

std::vector<size_t> text_fields(uint8_t type) {
  switch (type) {
    case 1: return {offsetof(ExOID, pClass), offsetof(ExOID, pOName)};
    case 6: return {offsetof(ExGconn, pGName), offsetof(ExGconn, AuName)};
    case 10: return {offsetof(ExACL, pClass), offsetof(ExACL, pName)};
    case 11: return {offsetof(ExPACL, pClass), offsetof(ExPACL, pName), offsetof(ExPACL, pProgram)};
    case 34: return {offsetof(ExLOGINFO, str1), offsetof(ExLOGINFO, str2)};
    default: return {};
  }
}

// A text field of record i: the kept text, or null when absent.
const char *field_text(const FakeProp &p, size_t i, size_t off) {
  if (i >= p.recs.size() || off + sizeof(char *) > p.recs[i].size()) return nullptr;
  char *tag;
  std::memcpy(&tag, p.recs[i].data() + off, sizeof tag);
  uintptr_t idx = reinterpret_cast<uintptr_t>(tag);
  if (idx == 0 || idx > p.keep.size()) return nullptr;
  return p.keep[idx - 1].c_str();
}

template <class R>
R rec_of(const FakeProp &p, size_t i) {
  R r{};
  if (i < p.recs.size()) std::memcpy(&r, p.recs[i].data(), std::min(sizeof r, p.recs[i].size()));
  return r;
}

// Appends value i of src to dst (same type), its texts copied.
void append_value(FakeProp &dst, const FakeProp &src, size_t i) {
  if (src.type == 0) {
    dst.strs.push_back(src.strs[i]);
    return;
  }
  std::vector<char> r = src.recs[i];
  for (size_t off : text_fields(src.type)) {
    if (off + sizeof(char *) > r.size()) continue;
    const char *t = field_text(src, i, off);
    char *tag = nullptr;
    if (t) {
      dst.keep.emplace_back(t);
      tag = reinterpret_cast<char *>(static_cast<uintptr_t>(dst.keep.size()));
    }
    std::memcpy(r.data() + off, &tag, sizeof tag);
  }
  dst.recs.push_back(std::move(r));
}

size_t value_count(const FakeProp &p) { return p.type == 0 ? p.strs.size() : p.recs.size(); }

void erase_value(FakeProp &p, size_t i) {
  if (p.type == 0) p.strs.erase(p.strs.begin() + static_cast<long>(i));
  else p.recs.erase(p.recs.begin() + static_cast<long>(i));
}

uint32_t scalar_of(const FakeProp &p, size_t i) {
  if (i >= p.recs.size()) return 0;
  const std::vector<char> &r = p.recs[i];
  if (r.size() == 1) return static_cast<uint8_t>(r[0]);
  if (r.size() == 2) return rec_of<uint16_t>(p, i);
  return rec_of<uint32_t>(p, i);
}

bool is_scalar(uint8_t t) {
  return t == 2 || t == 3 || t == 4 || t == 5 || t == 9 || t == 14 || t == 21 || t == 22 || t == 24 || t == 30 ||
         t == 32;
}

std::string join_nums(const int64_t *v, size_t n) {
  std::string o;
  for (size_t i = 0; i < n; ++i) o += (i ? "," : "") + std::to_string(v[i]);
  return o;
}

FakeProp *prop_of(FakeEntry &e, const std::string &name) {
  for (FakeProp &p : e.props)
    if (p.name == name) return &p;
  return nullptr;
}

const FakeProp *prop_of(const FakeEntry &e, const std::string &name) {
  for (const FakeProp &p : e.props)
    if (p.name == name) return &p;
  return nullptr;
}

void drop_prop(FakeEntry &e, const std::string &name) {
  for (size_t i = 0; i < e.props.size(); ++i)
    if (e.props[i].name == name) {
      e.props.erase(e.props.begin() + static_cast<long>(i));
      return;
    }
}

// The property, created empty with this type when absent.
FakeProp &prop_or_new(FakeEntry &e, const std::string &name, uint8_t type, uint16_t elemSize) {
  if (FakeProp *p = prop_of(e, name)) return *p;
  FakeProp p;
  p.name = name;
  p.type = type;
  p.elemSize = elemSize;
  e.props.push_back(p);
  return e.props.back();
}

FakeProp mask_prop(const std::string &name, uint8_t type, uint16_t size, uint32_t v) {
  return FakeProp::Scalar(name, type, size, {static_cast<int64_t>(v)});
}

}  // namespace

// ---- matching ----

bool FakeMatch::Matches(const FakeCommand &c) const {
  if (op != -1 && op != c.op) return false;
  if (target != -1 && target != c.target) return false;
  if (!cls.empty() && cls != c.cls) return false;
  if (!obj.empty()) {
    bool any = false;
    for (const std::string &o : c.objs) any = any || o == obj;
    if (!any) return false;
  }
  if (!prop.empty()) {
    bool any = false;
    for (const FakeCmdProp &p : c.props) any = any || p.name == prop;
    if (!any) return false;
  }
  return true;
}

// ---- the store ----

FakeStore::Obj *FakeStore::Find(int side, const std::string &cls, const std::string &name) {
  for (Obj &o : objs_)
    if (o.side == side && o.e.cls == cls && o.e.name == name) return &o;
  return nullptr;
}

const FakeStore::Obj *FakeStore::Find(int side, const std::string &cls, const std::string &name) const {
  for (const Obj &o : objs_)
    if (o.side == side && o.e.cls == cls && o.e.name == name) return &o;
  return nullptr;
}

void FakeStore::Put(int side, const FakeEntry &e) {
  std::lock_guard<std::mutex> g(mu_);
  if (Obj *o = Find(side, e.cls, e.name)) {
    o->e = e;
    return;
  }
  objs_.push_back({side, e});
}

const FakeEntry *FakeStore::Get(int side, const std::string &cls, const std::string &name) const {
  std::lock_guard<std::mutex> g(mu_);
  const Obj *o = Find(side, cls, name);
  return o ? &o->e : nullptr;
}

std::vector<std::string> FakeStore::Texts(int side, const std::string &cls, const std::string &name,
                                          const std::string &prop) const {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<std::string> out;
  const Obj *o = Find(side, cls, name);
  if (!o) return out;
  if (const FakeProp *p = prop_of(o->e, prop))
    for (size_t i = 0; i < value_count(*p); ++i) out.push_back(ValueText(*p, i));
  return out;
}

bool FakeStore::Has(int side, const std::string &cls, const std::string &name, const std::string &prop) const {
  std::lock_guard<std::mutex> g(mu_);
  const Obj *o = Find(side, cls, name);
  return o && prop_of(o->e, prop);
}

bool FakeStore::Remove(int side, const std::string &cls, const std::string &name) {
  std::lock_guard<std::mutex> g(mu_);
  for (auto it = objs_.begin(); it != objs_.end(); ++it)
    if (it->side == side && it->e.cls == cls && it->e.name == name) {
      objs_.erase(it);
      return true;
    }
  return false;
}

std::vector<FakeEntry> FakeStore::Entries(int side, const std::string &cls) const {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<FakeEntry> out;
  for (const Obj &o : objs_)
    if (o.side == side && (cls.empty() || o.e.cls == cls)) out.push_back(o.e);
  return out;
}

void FakeStore::Clear() {
  std::lock_guard<std::mutex> g(mu_);
  objs_.clear();
  failures_.clear();
}

void FakeStore::Fail(const FakeMatch &m, int nth, const FakeReply &reply) {
  std::lock_guard<std::mutex> g(mu_);
  Failure f;
  f.match = m;
  f.nth = nth;
  f.reply = reply;
  failures_.push_back(f);
}

void FakeStore::ClearFailures() {
  std::lock_guard<std::mutex> g(mu_);
  failures_.clear();
}

FakeReply FakeStore::Status(int32_t status, const std::string &arg) {
  FakeReply r;
  r.status = status;
  FakeError e;
  e.major = status;
  if (!arg.empty()) e.majArgs.push_back(arg);
  r.errors.push_back(e);
  return r;
}

std::string FakeStore::ValueText(const FakeProp &p, size_t i) {
  if (i >= value_count(p)) return "";
  if (p.type == 0) return p.strs[i];
  if (is_scalar(p.type)) {
    uint32_t v = scalar_of(p, i);
    const size_t w = p.recs[i].size();
    if (p.type == 2 || (p.type == 4 && w == 4)) return std::to_string(static_cast<int32_t>(v));
    if (p.type == 4 && w == 2) return std::to_string(static_cast<int16_t>(v));
    return std::to_string(v);
  }
  auto text = [&](size_t off) {
    const char *t = field_text(p, i, off);
    return std::string(t ? t : "");
  };
  switch (p.type) {
    case 1: return text(offsetof(ExOID, pOName));
    case 6: {
      ExGconn g = rec_of<ExGconn>(p, i);
      return text(offsetof(ExGconn, pGName)) + ":" + std::to_string(g.lInfo) + ":" + std::to_string(g.usMode);
    }
    case 10: {
      ExACL a = rec_of<ExACL>(p, i);
      return text(offsetof(ExACL, pClass)) + ":" + text(offsetof(ExACL, pName)) + ":" + std::to_string(a.ulAccess);
    }
    case 11: {
      ExPACL a = rec_of<ExPACL>(p, i);
      return text(offsetof(ExPACL, pClass)) + ":" + text(offsetof(ExPACL, pName)) + ":" +
             text(offsetof(ExPACL, pProgram)) + ":" + std::to_string(a.ulAccess);
    }
    case 15: {
      DayTime d = rec_of<DayTime>(p, i);
      char b[32];
      std::snprintf(b, sizeof b, "%u:%02u%02u:%02u%02u", d.days, d.startHour, d.startMin, d.endHour, d.endMin);
      return b;
    }
    case 17: {
      INETACL a = rec_of<INETACL>(p, i);
      return std::string(a.service, strnlen(a.service, sizeof a.service)) + ":" + std::to_string(a.ulAccess);
    }
    case 26: {
      MskMtch m = rec_of<MskMtch>(p, i);
      return std::to_string(m.mask) + ":" + std::to_string(m.match);
    }
    case 27: {
      INSRACL r = rec_of<INSRACL>(p, i);
      return std::to_string(r.lowPort) + ":" + std::to_string(r.highPort) + ":" + std::to_string(r.ulAccess);
    }
    case 23: {
      int16_t v[18];
      tagVeskPasswdRules r = rec_of<tagVeskPasswdRules>(p, i);
      std::memcpy(v, &r, sizeof v);
      int64_t w[18];
      for (int k = 0; k < 18; ++k) w[k] = v[k];
      return join_nums(w, 18);
    }
    case 16: {
      uint32_t v[10];
      Trpinfo r = rec_of<Trpinfo>(p, i);
      std::memcpy(v, &r, sizeof v);
      int64_t w[10];
      for (int k = 0; k < 10; ++k) w[k] = v[k];
      return join_nums(w, 10);
    }
    case 20: {
      Vesk_pwhist h = rec_of<Vesk_pwhist>(p, i);
      std::string o;
      for (int k = 0; k < h.count && k < LNG_PWHIST_MAX; ++k)
        o += (k ? "," : "") + std::string(h.entries[k], strnlen(h.entries[k], sizeof h.entries[k]));
      return o;
    }
    case 34: return text(offsetof(ExLOGINFO, str1));
    default: return "";
  }
}

// The class under which the database knows a user or group name.
std::string FakeStore::AccessorClassOf(const std::string &name) const {
  for (const char *cls : {"USER", "GROUP"})
    if (Find(kDatabase, cls, name)) return cls;
  return "USER";
}

namespace {
// The class of a member named in a group-like object of class cls: the class
// of a database object of that name, else cls without its leading G (GHOST
// holds HOST objects), else cls.
std::string member_class(const std::list<std::pair<std::string, std::string>> &known, const std::string &cls,
                         const std::string &name) {
  for (const auto &k : known)
    if (k.second == name) return k.first;
  if (cls.size() > 1 && cls[0] == 'G') return cls.substr(1);
  return cls;
}
}  // namespace

// Applies the properties of a create or change to an entry. Values that do
// not convert are refused before anything changes (the caller checks them
// with a dry run on a copy).
void FakeStore::ApplyProps(int side, FakeEntry &e, const std::vector<FakeCmdProp> &props) {
  std::list<std::pair<std::string, std::string>> known;
  for (const Obj &o : objs_)
    if (o.side == kDatabase) known.emplace_back(o.e.cls, o.e.name);
  for (const FakeCmdProp &cp : props) {
    const PropRule *rule = rule_of(cp.name);
    const Conv conv = rule ? rule->conv : kText;
    const std::string name = rule && rule->store ? rule->store : cp.name;
    const bool removes = cp.op & 0x10;
    const bool adds = cp.op & 0x8;
    const bool empty = !cp.hasValue || cp.value.empty();
    switch (conv) {
      case kText:
      case kTextList: {
        bool list = conv == kTextList;
        if (removes || (!list && !adds && empty)) {
          FakeProp *p = prop_of(e, name);
          if (!p) break;
          if (empty) {
            drop_prop(e, name);
            break;
          }
          for (size_t i = 0; i < p->strs.size(); ++i)
            if (p->strs[i] == cp.value) {
              erase_value(*p, i);
              break;
            }
          if (p->strs.empty()) drop_prop(e, name);
          break;
        }
        if (empty && !cp.hasValue) {  // a flag without value: present, no values
          prop_or_new(e, name, 0, 0);
          break;
        }
        if (!list && !adds) drop_prop(e, name);
        FakeProp &p = prop_or_new(e, name, 0, 0);
        bool dup = false;
        for (const std::string &s : p.strs) dup = dup || s == cp.value;
        if (!dup || !list) p.strs.push_back(cp.value);
        break;
      }
      case kAudit:
      case kAccess:
      case kBits16: {
        uint32_t bits = 0;
        long long n = 0;
        if (conv == kAudit) bits_of(kAuditNames, cp.value, &bits);
        else if (conv == kAccess) bits_of(kAccessNames, cp.value, &bits);
        else if (number_of(cp.value, &n)) bits = static_cast<uint32_t>(n);
        uint8_t type = conv == kAccess ? 9 : 5;
        uint16_t size = conv == kAccess ? 4 : 2;
        FakeProp *p = prop_of(e, name);
        uint32_t old = p && !p->recs.empty() ? scalar_of(*p, 0) : 0;
        uint32_t v = removes ? (old & ~bits) : adds ? (old | bits) : bits;
        drop_prop(e, name);
        e.props.push_back(mask_prop(name, type, size, v));
        break;
      }
      case kDays:
      case kTimes: {
        FakeProp *p = prop_of(e, name);
        DayTime d = p && !p->recs.empty() ? rec_of<DayTime>(*p, 0) : DayTime{0, 0, 0, 23, 59};
        if (conv == kDays) {
          uint32_t bits = 0;
          bits_of(kDayNames, cp.value, &bits);
          d.days = static_cast<uint8_t>(removes ? (d.days & ~bits) : adds ? (d.days | bits) : bits);
        } else {
          times_of(cp.value, &d);
        }
        drop_prop(e, name);
        e.props.push_back(FakeProp::Records(name, 15, &d, sizeof d, 1));
        break;
      }
      case kU32:
      case kI32:
      case kU16:
      case kByte: {
        long long n = 0;
        if (removes || empty || !number_of(cp.value, &n)) {
          drop_prop(e, name);
          break;
        }
        drop_prop(e, name);
        if (conv == kU32) e.props.push_back(FakeProp::Scalar(name, 9, 4, {n}));
        else if (conv == kI32) e.props.push_back(FakeProp::Scalar(name, 2, 4, {n}));
        else if (conv == kU16) e.props.push_back(FakeProp::Scalar(name, 5, 2, {n}));
        else e.props.push_back(FakeProp::Scalar(name, 3, 1, {n}));
        break;
      }
      case kFlag: {
        drop_prop(e, name);
        if (cp.hasValue && cp.value == "-1") break;  // back to not set
        e.props.push_back(FakeProp::Scalar(name, 3, 1, {removes ? 0 : 1}));
        break;
      }
      case kOid:
      case kOidList:
      case kOidWho:
      case kOidMember: {
        bool list = conv == kOidList || conv == kOidMember;
        FakeProp *p = prop_of(e, name);
        if (removes || (!list && empty)) {
          if (!p) break;
          if (empty) {
            drop_prop(e, name);
            break;
          }
          for (size_t i = 0; i < p->recs.size(); ++i)
            if (ValueText(*p, i) == cp.value) {
              erase_value(*p, i);
              break;
            }
          if (p->recs.empty()) drop_prop(e, name);
          break;
        }
        if (empty) break;
        std::string cls = conv == kOidWho      ? AccessorClassOf(cp.value)
                          : conv == kOidMember ? member_class(known, e.cls, cp.value)
                                               : rule->cls;
        FakeProp one = FakeProp::Oid(name, {{cls, cp.value}});
        if (!list) {
          drop_prop(e, name);
          e.props.push_back(one);
          break;
        }
        FakeProp &l = prop_or_new(e, name, 1, sizeof(ExOID));
        bool dup = false;
        for (size_t i = 0; i < l.recs.size(); ++i) dup = dup || ValueText(l, i) == cp.value;
        if (!dup) append_value(l, one, 0);
        break;
      }
    }
  }
  (void)side;
}

// Checks the values a command gives before the store changes: every value
// that the store converts must convert. Empty on success, else the bad value.
std::string FakeStore::BadValue(const std::vector<FakeCmdProp> &props) {
  for (const FakeCmdProp &cp : props) {
    const PropRule *rule = rule_of(cp.name);
    if (!rule || !cp.hasValue || cp.value.empty()) continue;
    uint32_t bits;
    long long n;
    DayTime d{};
    switch (rule->conv) {
      case kAudit:
        if (!bits_of(kAuditNames, cp.value, &bits)) return cp.value;
        break;
      case kAccess:
        if (!bits_of(kAccessNames, cp.value, &bits)) return cp.value;
        break;
      case kDays:
        if (!bits_of(kDayNames, cp.value, &bits)) return cp.value;
        break;
      case kTimes:
        if (!times_of(cp.value, &d)) return cp.value;
        break;
      case kBits16:
      case kU32:
      case kI32:
      case kU16:
      case kByte:
        if (!(cp.op & 0x10) && !number_of(cp.value, &n)) return cp.value;
        break;
      default: break;
    }
  }
  return "";
}

FakeReply FakeStore::Query(const FakeCommand &c) {
  FakeReply r;
  std::string obj = c.objs.empty() ? "*" : c.objs[0];
  for (const Obj &o : objs_) {
    if (o.side != c.target) continue;
    if (!c.cls.empty() && o.e.cls != c.cls) continue;
    if (obj != "*" && o.e.name != obj) continue;
    r.entries.push_back(o.e);
  }
  if (r.entries.empty()) return Status(kNotFound, obj);
  return r;
}

FakeReply FakeStore::Create(const FakeCommand &c) {
  if (c.objs.empty()) return Status(kBadCommand, c.text);
  for (const std::string &n : c.objs)
    if (Find(c.target, c.cls, n)) return Status(kExists, n);
  std::string bad = BadValue(c.props);
  if (!bad.empty()) return Status(kBadCommand, bad);
  for (const std::string &n : c.objs) {
    FakeEntry e{c.cls, true, n, {}};
    ApplyProps(c.target, e, c.props);
    objs_.push_back({c.target, e});
  }
  return FakeReply();
}

FakeReply FakeStore::Change(const FakeCommand &c) {
  if (c.objs.empty()) return Status(kBadCommand, c.text);
  for (const std::string &n : c.objs)
    if (!Find(c.target, c.cls, n)) return Status(kNotFound, n);
  std::string bad = BadValue(c.props);
  if (!bad.empty()) return Status(kBadCommand, bad);
  for (const std::string &n : c.objs) ApplyProps(c.target, Find(c.target, c.cls, n)->e, c.props);
  return FakeReply();
}

FakeReply FakeStore::RemoveCmd(const FakeCommand &c) {
  if (c.objs.empty()) return Status(kBadCommand, c.text);
  for (const std::string &n : c.objs)
    if (!Find(c.target, c.cls, n)) return Status(kNotFound, n);
  for (const std::string &n : c.objs)
    for (auto it = objs_.begin(); it != objs_.end(); ++it)
      if (it->side == c.target && it->e.cls == c.cls && it->e.name == n) {
        objs_.erase(it);
        break;
      }
  return FakeReply();
}

// join / join- of database users: every object is a user, every GROUP
// property a group; the OBJ_TYPE properties give the connection mode. The
// user's GROUPS gets (or loses) one connection per group, the group's
// USERLIST the user.
FakeReply FakeStore::Join(const FakeCommand &c, bool add) {
  std::vector<std::string> groups;
  uint32_t setBits = 0, clearBits = 0;
  for (const FakeCmdProp &p : c.props) {
    if (p.name == "GROUP") groups.push_back(p.value);
    long long n = 0;
    if (p.name == "OBJ_TYPE" && number_of(p.value, &n)) {
      if (p.op & 0x10) clearBits |= static_cast<uint32_t>(n);
      else setBits |= static_cast<uint32_t>(n);
    }
  }
  if (c.objs.empty() || groups.empty()) return Status(kBadCommand, c.text);
  for (const std::string &u : c.objs)
    if (!Find(c.target, c.cls, u)) return Status(kNotFound, u);
  for (const std::string &g : groups)
    if (!Find(c.target, "GROUP", g)) return Status(kNotFound, g);
  if (!add) {  // every connection must exist
    for (const std::string &u : c.objs) {
      std::vector<std::string> conns;
      if (const FakeProp *p = prop_of(Find(c.target, c.cls, u)->e, "GROUPS"))
        for (size_t i = 0; i < p->recs.size(); ++i) {
          const char *gn = field_text(*p, i, offsetof(ExGconn, pGName));
          if (gn) conns.emplace_back(gn);
        }
      for (const std::string &g : groups) {
        bool in = false;
        for (const std::string &x : conns) in = in || x == g;
        if (!in) return Status(kNotFound, g);
      }
    }
  }
  for (const std::string &u : c.objs) {
    FakeEntry &ue = Find(c.target, c.cls, u)->e;
    for (const std::string &g : groups) {
      FakeProp &conns = prop_or_new(ue, "GROUPS", 6, sizeof(ExGconn));
      uint16_t oldMode = 0;
      for (size_t i = 0; i < conns.recs.size(); ++i) {
        const char *gn = field_text(conns, i, offsetof(ExGconn, pGName));
        if (gn && g == gn) {
          oldMode = rec_of<ExGconn>(conns, i).usMode;
          erase_value(conns, i);
          break;
        }
      }
      FakeCmdProp member{"USERLIST", true, u, add ? 0 : 0x11};
      if (add) {
        ExGconn gc{};
        gc.usMode = static_cast<uint16_t>((oldMode | setBits) & ~clearBits);
        gc.pGName = const_cast<char *>(g.c_str());
        gc.AuName = const_cast<char *>(c.user.c_str());
        FakeProp one = FakeProp::Gconn("GROUPS", {gc});
        append_value(conns, one, 0);
      }
      if (conns.recs.empty()) drop_prop(ue, "GROUPS");
      ApplyProps(c.target, Find(c.target, "GROUP", g)->e, {member});
    }
  }
  return FakeReply();
}

namespace {
const char *const kAccessorProps[] = {"USER", "GROUP", "HOST", "GHOST", "HOSTNET", "HOSTNP"};
}

// auth / auth-: one access-list entry of an object. The accessor property
// names the accessor (its name is the accessor's class), UACC values give
// the access, PROGRAM makes it an entry of the program access list (PACL).
FakeReply FakeStore::Auth(const FakeCommand &c, bool add) {
  std::string accCls, accName, program;
  uint32_t access = 0;
  for (const FakeCmdProp &p : c.props) {
    for (const char *a : kAccessorProps)
      if (p.name == a) {
        accCls = a;
        accName = p.value;
      }
    if (p.name == "PROGRAM") program = p.value;
    if (p.name == "UACC") {
      uint32_t bits = 0;
      if (!bits_of(kAccessNames, p.value, &bits)) return Status(kBadCommand, p.value);
      access |= bits;
    }
  }
  for (const FakeCmdProp &p : c.props)
    if (p.name == "SERVICE" && accName.empty()) return AuthService(c, add, p.value, access);
  if (c.objs.empty() || accName.empty()) return Status(kBadCommand, c.text);
  for (const std::string &n : c.objs)
    if (!Find(c.target, c.cls, n)) return Status(kNotFound, n);
  const bool pacl = !program.empty();
  const std::string propName = pacl ? "PACL" : "ACL";
  for (const std::string &n : c.objs) {
    FakeEntry &e = Find(c.target, c.cls, n)->e;
    FakeProp *p = prop_of(e, propName);
    long at = -1;
    for (size_t i = 0; p && i < p->recs.size(); ++i) {
      size_t offC = pacl ? offsetof(ExPACL, pClass) : offsetof(ExACL, pClass);
      size_t offN = pacl ? offsetof(ExPACL, pName) : offsetof(ExACL, pName);
      const char *ec = field_text(*p, i, offC), *en = field_text(*p, i, offN);
      const char *ep = pacl ? field_text(*p, i, offsetof(ExPACL, pProgram)) : nullptr;
      if (ec && en && accCls == ec && accName == en && (!pacl || (ep && program == ep))) {
        at = static_cast<long>(i);
        break;
      }
    }
    if (!add) {
      if (at < 0) return Status(kNotFound, accName);
      erase_value(*p, static_cast<size_t>(at));
      if (p->recs.empty()) drop_prop(e, propName);
      continue;
    }
    FakeProp one;
    if (pacl) {
      ExPACL a{};
      a.ulAccess = access;
      a.pClass = const_cast<char *>(accCls.c_str());
      a.pName = const_cast<char *>(accName.c_str());
      a.pProgram = const_cast<char *>(program.c_str());
      one = FakeProp::Pacl(propName, {a});
    } else {
      ExACL a{};
      a.ulAccess = access;
      a.pClass = const_cast<char *>(accCls.c_str());
      a.pName = const_cast<char *>(accName.c_str());
      one = FakeProp::Acl(propName, {a});
    }
    FakeProp &l = prop_or_new(e, propName, one.type, one.elemSize);
    if (at >= 0) {  // the entry's access is replaced, its place kept
      FakeProp rebuilt = l;
      rebuilt.recs.clear();
      rebuilt.keep.clear();
      for (size_t i = 0; i < l.recs.size(); ++i) append_value(rebuilt, static_cast<long>(i) == at ? one : l, static_cast<long>(i) == at ? 0 : i);
      l = rebuilt;
    } else {
      append_value(l, one, 0);
    }
  }
  return FakeReply();
}

// A network access rule of a host-like object: "SERVICE" names a service
// (kept as an INETACL value) or a port range "low-high" (an INSERVRNGE value).
// auth replaces the access of the same rule or appends a new one; auth-
// removes it.
FakeReply FakeStore::AuthService(const FakeCommand &c, bool add, const std::string &service, uint32_t access) {
  size_t dash = service.find('-');
  long long lo = 0, hi = 0;
  const bool range = dash != std::string::npos && number_of(service.substr(0, dash), &lo) &&
                     number_of(service.substr(dash + 1), &hi);
  if (range && (lo < 0 || hi > 65535 || lo > hi)) return Status(kBadCommand, service);
  if (!range && (service.empty() || service.size() >= sizeof(INETACL{}.service))) return Status(kBadCommand, service);
  if (c.objs.empty()) return Status(kBadCommand, c.text);
  for (const std::string &n : c.objs)
    if (!Find(c.target, c.cls, n)) return Status(kNotFound, n);
  const std::string propName = range ? "INSERVRNGE" : "INETACL";
  FakeProp one;
  if (range) {
    INSRACL r{};
    r.lowPort = static_cast<int16_t>(lo);
    r.highPort = static_cast<int16_t>(hi);
    r.ulAccess = access;
    one = FakeProp::Records(propName, 27, &r, sizeof r, 1);
  } else {
    INETACL a{};
    std::memcpy(a.service, service.data(), service.size());
    a.ulAccess = access;
    one = FakeProp::Records(propName, 17, &a, sizeof a, 1);
  }
  for (const std::string &n : c.objs) {
    FakeEntry &e = Find(c.target, c.cls, n)->e;
    FakeProp *p = prop_of(e, propName);
    long at = -1;
    for (size_t i = 0; p && i < p->recs.size(); ++i) {
      bool same;
      if (range) {
        INSRACL r = rec_of<INSRACL>(*p, i);
        same = r.lowPort == static_cast<int16_t>(lo) && r.highPort == static_cast<int16_t>(hi);
      } else {
        INETACL a = rec_of<INETACL>(*p, i);
        same = service == std::string(a.service, strnlen(a.service, sizeof a.service));
      }
      if (same) {
        at = static_cast<long>(i);
        break;
      }
    }
    if (!add) {
      if (at < 0) return Status(kNotFound, service);
      erase_value(*p, static_cast<size_t>(at));
      if (p->recs.empty()) drop_prop(e, propName);
      continue;
    }
    FakeProp &l = prop_or_new(e, propName, one.type, one.elemSize);
    if (at >= 0)
      l.recs[static_cast<size_t>(at)] = one.recs[0];
    else
      append_value(l, one, 0);
  }
  return FakeReply();
}

FakeReply FakeStore::Apply(const FakeCommand &c) {
  std::lock_guard<std::mutex> g(mu_);
  for (Failure &f : failures_) {
    if (f.spent || !f.match.Matches(c)) continue;
    ++f.seen;
    if (f.nth > 0 && f.seen != f.nth) continue;
    if (f.nth > 0) f.spent = true;
    return f.reply;
  }
  switch (c.op) {
    case 1:
    case 0x20: return Query(c);
    case 8: return Create(c);
    case 4: return Change(c);
    case 0x10: return RemoveCmd(c);
    case 0x4004: return Join(c, true);
    case 0x4010: return Join(c, false);
    case 0x20004: return Auth(c, true);
    case 0x20010: return Auth(c, false);
    default: return Status(kBadCommand, c.text);
  }
}
