/*
 * Turns property tokens and object names into one agent command, sends it and frees command and
 * reply. Init sizes the arrays once; AddObj and AddProp fill them in order, AddProp taking name
 * and operator from the attr_info row of its token. The operator also depends on the mode read
 * from the command name and on latches that tell a token's first use from later ones. TrnsltJoin
 * comes after the adding and before Transact. Transact composes the command text and calls
 * TheAgentComm, unless m_refused is set. Reset and the destructor free through Clear.
 */
#include "DovTree.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ios>
#include <string>

#include "AgentComm.h"
#include "PKGLOGdebug.h"

// Rows need not be in token order here, since find_attr sorts the table before its first search. A
// token may have only one row, because the binary search returns whichever equal row it meets.
// AddProp refuses rows with a null name.
PARSE_ATTR_INFO attr_info[] = {
    {101, 12, "OBJ_TYPE", 0x4},      {211, 306, "HISTORY", 0x40},
    {102, 20, "OBJ_TYPE", 0x4},      {219, 7, nullptr, 0x0},
    {103, 306, "AUDIT_MODE", 0x24},  {232, 306, "CLASSACT", 0xc},
    {104, 12, "OBJ_TYPE", 0x1},      {233, 306, "CLASSACT", 0x14},
    {105, 20, "OBJ_TYPE", 0x1},      {234, 306, "INACT", 0x0},
    {106, 306, "CATEGORY", 0x0},     {235, 306, "INTERVAL", 0x40},
    {107, 306, "CATEGORY", 0x11},    {236, 7, nullptr, 0x0},
    {108, 306, "COUNTRY", 0x0},      {237, 306, "LENGTH", 0x40},
    {109, 306, "COMMENT", 0x0},      {238, 306, "ALPHA", 0x40},
    {110, 5, "COMMENT", 0x0},        {239, 306, "ALPHANUM", 0x40},
    {111, 306, "DAYS", 0x64},        {240, 306, "UPPER", 0x40},
    {112, 306, "EXPIRE_DATE", 0x2},  {241, 306, "LOWER", 0x40},
    {113, 5, "EXPIRE_DATE", 0x0},    {242, 306, "SPECIAL", 0x40},
    {114, 306, "GRACELOGIN", 0x0},   {243, 306, "MAX_REP", 0x40},
    {115, 5, "GRACELOGIN", 0x0},     {244, 306, "NUMERIC", 0x40},
    {116, 306, "SECLABEL", 0x0},     {245, 5, "INTERVAL", 0x140},
    {117, 5, "SECLABEL", 0x0},       {246, 5, "PASSWDRULES", 0x100},
    {118, 306, "SECLEVEL", 0x0},     {247, 5, "INACT", 0x100},
    {119, 5, "SECLEVEL", 0x0},       {248, 5, "HISTORY", 0x140},
    {120, 306, "LOCATION", 0x0},     {249, 306, "PASSWD_INT", 0x0},
    {121, 306, "MAXLOGINS", 0x0},    {250, 5, "PASSWD_INT", 0x0},
    {122, 5, "MAXLOGINS", 0x0},      {253, 5, "IS_DISABLED", 0xc},
    {123, 306, "FULL_NAME", 0x0},    {254, 5, "IS_DISABLED", 0x14},
    {124, 306, "NOTIFY", 0x0},       {255, 306, "MIN_TIME", 0x40},
    {125, 5, "NOTIFY", 0x0},         {256, 5, "MIN_TIME", 0x140},
    {126, 12, "OBJ_TYPE", 0x2},      {259, 76, "SUBOLD", 0x1},
    {127, 20, "OBJ_TYPE", 0x2},      {260, 5, "SUBOLD", 0x140},
    {128, 306, "ORGANIZATION", 0x0}, {261, 76, "SUBNAME", 0x1},
    {129, 306, "ORG_UNIT", 0x0},     {262, 5, "SUBNAME", 0x140},
    {130, 306, "PHONE", 0x0},        {20000, 5, "LOCALAPPS", 0xc},
    {131, 12, "OBJ_TYPE", 0x10},     {20001, 5, "LOCALAPPS", 0x14},
    {132, 20, "OBJ_TYPE", 0x10},     {20002, 5, "PWD_SYNC", 0xc},
    {133, 6, "RESUME_DATE", 0x2},    {20003, 5, "PWD_SYNC", 0x14},
    {134, 6, "SUSPEND_DATE", 0x2},   {20004, 5, "PWD_AUTOGEN", 0xc},
    {135, 306, "TIMES", 0x40},       {20005, 5, "PWD_AUTOGEN", 0x14},
    {136, 7, nullptr, 0x0},          {20006, 306, "AUTHNMTHD", 0x24},
    {137, 12, "OBJ_TYPE", 0x8},      {20007, 306, "SCRIPT_PRECMD", 0x0},
    {138, 20, "OBJ_TYPE", 0x8},      {20008, 306, "DIALOG_FILE", 0x0},
    {142, 7, nullptr, 0x0},          {20009, 306, "SCRIPT_POSTCMD", 0x0},
    {143, 306, "CATEGORY", 0x0},     {20010, 306, "MASTER_APPL", 0x0},
    {144, 306, "SUPGROUP", 0x0},     {20011, 306, "LOGIN_TYPE", 0x0},
    {145, 306, "UACC", 0x24},        {20012, 306, "HOST", 0x0},
    {146, 5, "WARNING", 0xc},        {20013, 5, "IS_SENSITIVE", 0xc},
    {147, 5, "WARNING", 0x14},       {20014, 5, "IS_SENSITIVE", 0x14},
    {149, 306, "MEMBERS", 0x0},      {20015, 5, "IS_HIDDEN", 0xc},
    {150, 306, "MEMBERS", 0x11},     {20016, 5, "IS_HIDDEN", 0x14},
    {151, 5, "UNTRUST", 0x14},       {20017, 5, "IS_CONTAINER", 0xc},
    {152, 5, "UNTRUST", 0xc},        {20018, 5, "IS_CONTAINER", 0x14},
    {153, 306, "MASK", 0x40},        {20019, 306, "CONTAINED_ITEMS", 0x9},
    {154, 306, "MATCH", 0x40},       {20020, 306, "CONTAINED_ITEMS", 0x11},
    {155, 306, "OWNER", 0x0},        {20021, 306, "CAPTION", 0x0},
    {156, 306, "USER", 0x0},         {20022, 306, "ICONFILE", 0x0},
    {157, 306, "GROUP", 0x0},        {20023, 306, "ICONID", 0x0},
    {158, 306, "UACC", 0x24},        {20024, 306, "PWPOLICY", 0x0},
    {159, 7, nullptr, 0x0},          {20025, 306, "LOGINAME", 0x0},
    {160, 306, "SERVICE", 0x40},     {20026, 306, "CURRPW", 0x0},
    {161, 306, "GROUP", 0x1},        {20027, 306, "NEXTPW", 0x0},
    {162, 306, "PROGRAM", 0x0},      {20028, 5, "APPL_LOGINCOUNT", 0x100},
    {163, 306, "gecos", 0x0},        {20029, 306, "KEY", 0x0},
    {164, 306, "home", 0x0},         {20030, 306, "SEED", 0x0},
    {165, 306, "OLD_PASSWD", 0x0},   {20031, 306, "SERNUM", 0x0},
    {166, 306, "pgrp", 0x0},         {20032, 306, "APPL", 0x0},
    {167, 306, "shell", 0x0},        {20033, 5, "CURRPW", 0x10},
    {168, 306, "id", 0x0},           {20034, 5, "NEXTPW", 0x10},
    {169, 306, "id", 0x0},           {20035, 5, "LOGINAME", 0x10},
    {170, 306, "users", 0x21},       {20036, 5, "KEY", 0x0},
    {171, 7, nullptr, 0x0},          {20037, 5, "SEED", 0x0},
    {172, 306, "user_mode", 0x0},    {20038, 5, "SERNUM", 0x0},
    {173, 306, "group_mode", 0x0},   {20039, 5, "SCRIPT_PRECMD", 0x0},
    {174, 306, "other_mode", 0x0},   {20040, 5, "DIALOG_FILE", 0x0},
    {175, 306, "OLD_PASSWD", 0x0},   {20041, 5, "SCRIPT_POSTCMD", 0x0},
    {176, 306, "HOST", 0x0},         {20042, 5, "MASTER_APPL", 0x0},
    {177, 306, "GHOST", 0x0},        {20043, 5, "HOST", 0x0},
    {178, 306, "HOSTNET", 0x0},      {20044, 5, "CAPTION", 0x0},
    {179, 306, "HOSTNP", 0x0},       {20045, 5, "ICONFILE", 0x0},
    {180, 5, nullptr, 0x0},          {20046, 5, "PWPOLICY", 0x0},
};
const int attr_info_count = sizeof attr_info / sizeof attr_info[0];
static_assert(sizeof attr_info / sizeof attr_info[0] == 152, "the property table has 152 rows");

int DovTree::first_time = 1;

namespace {

// Properties whose values never reach the debug log: passwords, keys,
// seeds and serial numbers.
bool is_secret(const char* name) {
    static const char* const secret[] = {"OLD_PASSWD", "CURRPW", "NEXTPW", "KEY", "SEED", "SERNUM"};
    for (const char* s : secret)
        if (std::strcmp(name, s) == 0)
            return true;
    return false;
}

// Gives the m_mode value that get_op uses for list members. The setoptions test comes first and
// wins over the join test. For a join the search for '-' starts at the second character: "join"
// gives 0, "join-" gives 1. Names such as "su " or "f USER" give 3.
int choose_mode(const char* name) {
    if (std::strstr(name, "setoptions") || std::strstr(name, "so"))
        return 2;
    if (std::strstr(name, "join") || name[0] == 'j')
        return std::strchr(name + (name[0] ? 1 : 0), '-') ? 1 : 0;
    return 3;
}

} // namespace

DovTree::DovTree(int firstWord, int op, const char* cmdName, const char* className, int maxObjs,
                 int maxProps) {
    Init(firstWord, op, cmdName, className, maxObjs, maxProps);
}

// Sets the object up without freeing anything, so it may run only on a new object or after Clear;
// Reset keeps that order.
void DovTree::Init(int firstWord, int op, const char* cmdName, const char* className, int maxObjs,
                   int maxProps) {
    if (!cmdName)
        cmdName = "";
    if (!className)
        className = "";
    std::memset(&m_cmd, 0, sizeof m_cmd);
    std::memset(&m_stat, 0, sizeof m_stat);
    std::memset(&m_qinfo, 0, sizeof m_qinfo);
    m_cmd.op = op;
    m_cmd.target = 1;
    m_cmd.firstWord = static_cast<uint32_t>(firstWord);
    m_refused = 0;
    // A class name must fit its 17-character field with its terminator; a
    // longer one would name another class on the agent's side: refused.
    if (std::strlen(className) >= LNG_CLASS_LEN)
        m_refused = 1;
    else
        std::strcpy(m_cmd.className, className);
    // m_tree reaches m_cmd through these pointers into the object itself, so copying the object's
    // bytes elsewhere would leave them aimed at the old place.
    m_cmdArray[0] = &m_cmd;
    m_tree.count = 1;
    m_tree.cmds = m_cmdArray;
    m_mode = choose_mode(cmdName);
    m_maxObjs = std::max(0, maxObjs);
    m_maxProps = std::max(0, maxProps);
    // One entry more than the limit is requested, so a limit of 0 still asks for a nonzero size.
    // The zeroes from calloc matter: ClearObjs and ClearProps free every slot up to the limit,
    // used or not.
    m_objs = static_cast<char**>(std::calloc(static_cast<size_t>(m_maxObjs) + 1, sizeof(char*)));
    m_props = static_cast<CLI_PROP*>(std::calloc(static_cast<size_t>(m_maxProps) + 1, sizeof(CLI_PROP)));
    if (!m_objs)
        m_maxObjs = 0;
    if (!m_props)
        m_maxProps = 0;
    m_cmd.objs = m_objs;
    m_cmd.props = m_props;
    m_once103 = m_once111 = m_once145 = m_once158 = m_once170 = m_once201 = 0;
    m_cmdName = cmdName;
    m_text = cmdName;
    m_interp = "velang";
    m_user = TheAgentComm.m_clientId.admin;
    // These point into the strings' own storage and go stale when a string changes; Transact takes
    // them again after rebuilding m_text.
    m_cmd.text = const_cast<char*>(m_text.c_str());
    m_cmd.interp = const_cast<char*>(m_interp.c_str());
    m_cmd.user = const_cast<char*>(m_user.c_str());
}

void DovTree::ClearObjs() {
    // Runs to the limit rather than to nObjs: slots past the count are null, which free accepts.
    for (int i = 0; m_objs && i < m_maxObjs; ++i) {
        std::free(m_objs[i]);
        m_objs[i] = nullptr;
    }
    std::free(m_objs);
    m_objs = nullptr;
    m_cmd.objs = nullptr;
    m_cmd.nObjs = 0;
}

// TrnsltJoin moves strings between the two arrays, so a pointer must sit in just one slot or it
// would be freed twice.
void DovTree::ClearProps() {
    for (int i = 0; m_props && i < m_maxProps; ++i) {
        std::free(m_props[i].value);
        m_props[i].value = nullptr;
    }
    std::free(m_props);
    m_props = nullptr;
    m_cmd.props = nullptr;
    m_cmd.nProps = 0;
}

int DovTree::Clear() {
    ClearObjs();
    ClearProps();
    int pos = 0;
    return lng_StatFree(&pos, nullptr, nullptr, &m_stat, nullptr, &m_qinfo);
}

void DovTree::Reset(int firstWord, int op, const char* cmdName, const char* className, int maxObjs,
                    int maxProps) {
    int rv = Clear();
    PASSERT("DovTree", rv == 0);
    Init(firstWord, op, cmdName, className, maxObjs, maxProps);
}

DovTree::~DovTree() {
    // Never throws: a failed free pass is only logged.
    int rv = Clear();
    if (rv != 0)
        PLD_LOG("DovTree: reply could not be released (" << rv << ")");
}

// Appends a copy of name and returns the new count; 0 means the array is full or memory ran out. A
// null name is stored as an empty string, because TrnsltJoin takes a null slot for no user.
int DovTree::AddObj(const char* name) {
    if (static_cast<int>(m_cmd.nObjs) >= m_maxObjs)
        return 0;
    char* c = strdup(name ? name : "");
    if (!c)
        return 0;
    m_objs[m_cmd.nObjs++] = c;
    return static_cast<int>(m_cmd.nObjs);
}

const PARSE_ATTR_INFO* DovTree::find_attr(int token) {
    if (first_time) {
        std::sort(attr_info, attr_info + attr_info_count,
                  [](const PARSE_ATTR_INFO& a, const PARSE_ATTR_INFO& b) { return a.token < b.token; });
        first_time = 0;
    }
    int lo = 0, hi = attr_info_count - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        if (attr_info[mid].token == token)
            return &attr_info[mid];
        if (attr_info[mid].token < token)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

// Works out the operator stored with a property. A kind with bit 0x4 and also 0x8 or 0x10 is
// itself the operator: kinds 12, 20 and 76. Otherwise the flags are the operator, except that
// exactly 1 gives 9 in mode 0 and 17 in the other modes. Flags with 0x20 depend on whether the
// token was already used in this command.
int DovTree::get_op(const PARSE_ATTR_INFO* row, int mode) {
    int kind = row->kind;
    if ((kind & 0x4) && (kind & (0x8 | 0x10)))
        return kind;
    int flags = row->flags;
    if (!(flags & 0x20)) {
        if (flags == 1)
            return mode == 0 ? 9 : 17;
        return flags;
    }
    int* once = nullptr;
    switch (row->token) {
    case 103:
        once = &m_once103;
        break;
    case 111:
        once = &m_once111;
        break;
    case 145:
        once = &m_once145;
        break;
    case 158:
        once = &m_once158;
        break;
    case 170:
        once = &m_once170;
        break;
    case 201:
        once = &m_once201;
        break;
    default:
        break;
    }
    // The first use drops 0x4 as well, later uses add 0x8. Token 103 with flags 0x24 gives 0x0,
    // then 0xc. Token 111 with flags 0x64 gives 0x40, then 0x4c. Token 170 with flags 0x21 gives
    // 0x1, then 0x9.
    if (once && *once == 0) {
        *once = 1;
        return flags & ~(0x20 | 0x4);
    }
    return (flags & ~0x20) | 0x8;
}

// Fills the next free slot and returns the new count, or 0 when the array is full, the token has
// no usable row, a needed value is null or memory runs out. The slot counts only once nProps rises
// at the end, so a failure leaves the command as it was.
int DovTree::AddProp(int token, const char* value) {
    const PARSE_ATTR_INFO* row = find_attr(token);
    if (static_cast<int>(m_cmd.nProps) >= m_maxProps || !row || !row->name)
        return 0;
    if (row->kind == 306 && !value)
        return 0;
    CLI_PROP& p = m_props[m_cmd.nProps];
    const char* name = row->name;
    // The same token names a different property for classes other than USER; QvCommon::Fill reads
    // it back as RAUDIT.
    if (token == 103 && std::strcmp(m_cmd.className, "USER") != 0)
        name = "RAUDIT";
    std::memset(p.name, 0, sizeof p.name);
    std::snprintf(p.name, sizeof p.name, "%s", name);
    p.value = nullptr;
    if (value) {
        p.value = strdup(value);
        if (!p.value) {
            std::memset(p.name, 0, sizeof p.name);
            return 0;
        }
    }
    // Called after the copy has succeeded, because get_op uses up the token's first-use latch.
    p.op = get_op(row, m_mode);
    return static_cast<int>(++m_cmd.nProps);
}

int DovTree::AddProp(int token, int value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", value);
    return AddProp(token, buf);
}

PAnswer* DovTree::Transact() {
    // Rebuilt from the command name on each call, so sending twice does not repeat the object
    // names. Property values are not added to this text.
    m_text = m_cmdName;
    for (uint32_t i = 0; i < m_cmd.nObjs; ++i) {
        m_text += " ";
        m_text += m_objs[i];
    }
    m_cmd.text = const_cast<char*>(m_text.c_str());
    m_cmd.interp = const_cast<char*>(m_interp.c_str());
    m_cmd.user = const_cast<char*>(m_user.c_str());
    // The command as it goes to the agent, one property a line; secret values
    // are left out.
    if (PKGLOGdebug::pldOn(DBGCH_AGENTCMD)) {
        PLD_TRACE(DBGCH_AGENTCMD, "\n\tDovTree::Transact(), sending:");
        if (m_cmd.nProps == 0)
            PLD_TRACE(DBGCH_AGENTCMD, "\t\tNo Props!");
        for (uint32_t i = 0; i < m_cmd.nProps; ++i) {
            const CLI_PROP& p = m_props[i];
            const char* v = (!p.value || is_secret(p.name)) ? "" : p.value;
            PLD_TRACE(DBGCH_AGENTCMD, "\t\tProp: nm: " << PKGLOGdebug::pldEscaped(p.name) << ", val: '"
                                                       << PKGLOGdebug::pldEscaped(v) << "' (" << std::hex
                                                       << reinterpret_cast<uintptr_t>(p.value) << std::dec
                                                       << "), op: " << p.op);
        }
        PLD_TRACE(DBGCH_AGENTCMD, "\t\tCommand:");
        PLD_TRACE(DBGCH_AGENTCMD, "\t\t" << PKGLOGdebug::pldEscaped(m_text.c_str()));
    }
    // Checked after the trace, so a refused command still shows in the log but does not reach the
    // agent.
    if (m_refused)
        return CommError(LANG_E_PACK, LNG_E_CODE, "PACK", "", &m_tree);
    return TheAgentComm.DoTransaction(&m_tree, &m_stat, &m_qinfo);
}

// Makes p the "users" property of one user (p takes the text).
static void set_users_prop(CLI_PROP& p, char* user, int op) {
    std::memset(p.name, 0, sizeof p.name);
    std::strcpy(p.name, "users");
    p.value = user;
    p.op = op;
}

// Swaps the roles of users and groups without copying a string: group values move to object slots
// and user names to property slots. Users a and b joined to group g become class GROUP, object g
// and two "users" properties, a and b. Returns 1, or 0 with nothing moved when the result would
// not fit.
int DovTree::TrnsltJoin() {
    uint32_t n = m_cmd.nObjs;
    uint32_t groups = 0;
    for (uint32_t i = 0; i < m_cmd.nProps; ++i)
        if (std::strcmp(m_props[i].name, "GROUP") == 0)
            ++groups;
    // Every group becomes an object; the properties end up as the kept ones
    // plus one "users" property per user.
    if (groups > static_cast<uint32_t>(m_maxObjs) ||
        m_cmd.nProps - groups + n > static_cast<uint32_t>(m_maxProps)) {
        m_refused = 1;
        return 0;
    }
    int op = (m_cmd.op & 0x10) ? 17 : 9;
    uint32_t count = 0;
    uint32_t i = 0;
    while (i < m_cmd.nProps) {
        CLI_PROP& p = m_props[i];
        if (std::strcmp(p.name, "GROUP") != 0) {
            ++i;
            continue;
        }
        // Slot count still holds a user while count is below n; that name must be picked up before
        // the group overwrites it.
        char* user = count < n ? m_objs[count] : nullptr;
        m_objs[count++] = p.value;
        if (user) {
            set_users_prop(p, user, op);
            ++i;
        } else {
            // No user is left for this slot, so the last property fills the gap. The vacated slot
            // is zeroed because its value now belongs to p or, if p was the last one, to m_objs.
            // The index stays put so that the property moved in is examined too.
            uint32_t last = m_cmd.nProps - 1;
            p = m_props[last];
            std::memset(&m_props[last], 0, sizeof m_props[last]);
            m_cmd.nProps = last;
        }
    }
    // With more users than groups the rest are appended, which the fit check above allowed for.
    // Their object slots are nulled so that ClearObjs does not free names the properties now hold.
    for (uint32_t u = count; u < n; ++u) {
        set_users_prop(m_props[m_cmd.nProps++], m_objs[u], op);
        m_objs[u] = nullptr;
    }
    m_cmd.nObjs = count;
    std::memset(m_cmd.className, 0, sizeof m_cmd.className);
    std::strcpy(m_cmd.className, "GROUP");
    m_cmd.op = 4;
    return 1;
}
