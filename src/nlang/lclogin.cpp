/*
 * Logs a client in to agents and runs commands on them over the resulting connections.
 * lc_ConnectToHost parses a target text, connects, sends the identity record and passes the answer
 * to lc_LoginReply. The multi-target functions keep such connections in vtrgts and log in with the
 * shared my_id, so lc_init_id has to run before the first target is added, and lc_SetLoginData
 * after lc_init_id. lc_rmt_exec sends one command to the targets in turn and collects each reply
 * in the target's own records. A random string generator and a password hashing function stand
 * beside this.
 */
#include "lclogin.h"

#include "vrandom.h"

#include <arpa/inet.h>
#include <cerrno>
#include <crypt.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <netdb.h>
#include <unistd.h>

#include "cypher.h"

// Null becomes an empty string, so a null result means only that memory ran out.
static char* dup_text(const char* s) {
    return strdup(s ? s : "");
}

// Splits at the first '@': "op@db1" gives user op and host db1, "op@" gives op and localhost.
// Without an '@' the whole text is the host and t->user stays as it was. New copies are made
// before old values are freed, so a failure leaves t unchanged. *host is t's own string, not
// another copy.
int lc_PrsHostStr(const char* text, char** host, LC_TARGET* t) {
    if (!text || !t)
        return LC_E_PARSE;
    const char* at = std::strchr(text, '@');
    char* h;
    if (at) {
        char* u = strndup(text, static_cast<size_t>(at - text));
        h = dup_text(at[1] ? at + 1 : "localhost");
        if (!u || !h) {
            std::free(u);
            std::free(h);
            return LC_E_PARSE;
        }
        std::free(t->user);
        t->user = u;
    } else {
        h = dup_text(text);
        if (!h)
            return LC_E_PARSE;
    }
    std::free(t->host);
    t->host = h;
    if (host)
        *host = h;
    return 0;
}

void free_host_data(LC_TARGET* t) {
    if (!t)
        return;
    // Every record here was allocated by the decoder (the error stack records
    // nothing), so the free pass runs whatever step the first record carries.
    int pos = 0;
    lng_StatFree(&pos, nullptr, nullptr, &t->st, nullptr, &t->qi);
    VDLIST_KillAll(t->bufs, 1);
    t->bufs = nullptr;
    std::memset(&t->st, 0, sizeof t->st);
    std::memset(&t->qi, 0, sizeof t->qi);
}

int lc_DisconnectFromHost(LC_TARGET* t) {
    if (!t)
        return 0;
    free_host_data(t);
    // The handle is only meaningful once a connect was tried (the host is set).
    if (t->host && t->ch.sock >= 0)
        comm_DisconnectSocket(&t->ch);
    std::free(t->user);
    std::free(t->host);
    t->user = t->host = nullptr;
    std::memset(&t->ch, 0, sizeof t->ch);
    // A zeroed sock would look like an open descriptor, since 0 is a valid one.
    t->ch.sock = -1;
    return 0;
}

int lc_PrepareLogin(const char* target, LC_TARGET* t, LC_CLIENT_ID* id, LC_CLIENT_ID* wire) {
    if (!t || !id || !wire)
        return LC_E_PARSE;
    char* host = nullptr;
    int rc = lc_PrsHostStr(target, &host, t);
    if (rc)
        return rc;
    // A user that does not fit the identity record is refused, not cut short.
    if (t->user && std::strlen(t->user) >= sizeof id->agentUser)
        return LC_E_PARSE;
    // Cleared first, so that no bytes of a longer earlier user name go out behind a shorter one.
    std::memset(id->agentUser, 0, sizeof id->agentUser);
    std::snprintf(id->agentUser, sizeof id->agentUser, "%s", t->user ? t->user : "");
    *wire = *id;
    // Only the wire copy is converted; id stays in host order and can serve for the next target.
    wire->pid = static_cast<int32_t>(htonl(static_cast<uint32_t>(id->pid)));
    wire->loginKind = static_cast<int32_t>(htonl(static_cast<uint32_t>(id->loginKind)));
    wire->loginLen = static_cast<int32_t>(htonl(static_cast<uint32_t>(id->loginLen)));
    return 0;
}

// A failed connect and a failed exchange both return LC_E_CONNECT; t->status tells them apart. The
// channel is not closed here after a failed exchange, so ReconnectTrgt disconnects before it tries
// again.
int lc_ConnectToHost(const char* target, LC_TARGET* t, LC_CLIENT_ID* id) {
    LC_CLIENT_ID wire;
    int rc = lc_PrepareLogin(target, t, id, &wire);
    if (rc)
        return rc;
    COMM_ENDPOINT ep = {t->host, LC_AGENT_PORT, "vesklang2", 0};
    if (comm_ConnectToServer(&ep, 1, 0, 0, &t->ch) != 0) {
        t->status = LC_E_CONNECT;
        return LC_E_CONNECT;
    }
    auto fail = [&]() {
        t->status = LC_E_EXCHANGE;
        return LC_E_CONNECT;
    };
    if (comm_SendToSocket(&t->ch, 0, 1, &wire, sizeof wire) != 0)
        return fail();
    char* buf = nullptr;
    int len = 0, type = 0, flags = 0;
    if (comm_ReceiveFromSocket(&t->ch, &type, &flags, &buf, &len) != 0 || !buf)
        return fail();
    return lc_LoginReply(t, buf, len);
}

int lc_LoginReply(LC_TARGET* t, char* buf, int len) {
    auto fail = [&]() {
        t->status = LC_E_EXCHANGE;
        return LC_E_CONNECT;
    };
    if (!buf)
        return fail();
    // The buffer goes on the list before it is decoded, so the failure returns further down must
    // not free it.
    VDLIST* n = VDLIST_Add(t->bufs, buf);
    if (!n) {
        std::free(buf);
        return fail();
    }
    if (!t->bufs)
        t->bufs = n;
    int pos = 0;
    // The login reply has to fit one chunk: LNG_MORE counts as a failure here.
    if (lng_StatUnpack(&pos, &buf, &len, &t->st, &t->status, &t->qi) != 0)
        return fail();
    if (t->st.count == 0)
        return 0;
    // A single record with the version code is still a success, its first major argument being the
    // version. Two records, or one with another code, mean that the login was refused.
    if (t->st.count == 1 && t->st.errs[0] && t->st.errs[0]->major == LC_VERSION_CODE) {
        const char* v =
            t->st.errs[0]->nMajArgs > 0 && t->st.errs[0]->majArgs[0] ? t->st.errs[0]->majArgs[0] : "";
        std::snprintf(t->agentVersion, sizeof t->agentVersion, "%s", v);
        return 0;
    }
    return fail();
}

// buf needs room for n + 1 characters. It is terminated only on success.
int adm_RandomString(char* buf, int n) {
    // Letters and digits drawn from the kernel's random source (never a
    // generator seeded with the time and the process id, which a peer can
    // guess); 62 symbols, so bytes of 248 and above are drawn again to keep
    // every symbol equally likely.
    static const char kSymbols[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (n < 0)
        return -1;
    int kept = 0;
    while (kept < n) {
        unsigned char bytes[64];
        if (vrandom_Bytes(bytes, sizeof bytes) != 0)
            return -1;
        // A byte of 247 gives 247 % 62 = 61, the 'Z'. The values 248 to 255 would begin an
        // incomplete fifth round and favour the first eight symbols.
        for (size_t i = 0; i < sizeof bytes && kept < n; ++i)
            if (bytes[i] < 248)
                buf[kept++] = kSymbols[bytes[i] % 62];
    }
    buf[n] = '\0';
    return 0;
}

const char* pw_crypt(const char* pw) {
    // The result points into this one static block, so two threads must not be in here together.
    static struct crypt_data cd;
    if (!pw)
        return nullptr;
    char rbytes[32];
    if (vrandom_Bytes(rbytes, sizeof rbytes) != 0)
        return nullptr;
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!crypt_gensalt_rn(nullptr, 0, rbytes, sizeof rbytes, setting, sizeof setting))
        return nullptr;
    std::memset(&cd, 0, sizeof cd);
    const char* r = crypt_r(pw, setting, &cd);
    // The crypt library can report a failure as a text starting with '*', which must not pass for
    // a hash.
    if (!r || r[0] == '*')
        return nullptr;
    return r;
}

int le_InitErr() {
    return 0;
}
int le_PushErr() {
    return 0;
}
int le_GetStat() {
    return 0;
}
int le_ShowMsg() {
    return 0;
}
int le_ShowError() {
    return 0;
}
int le_Expand() {
    return 0;
}
int le_MinErr(int v) {
    return v;
}
int le_MajErr(int v) {
    return v;
}
int le_SetSeverity(int v) {
    return v;
}
int le_SetObj(int v) {
    return v;
}
int le_SetProp(int v) {
    return v;
}
int le_SetStep(int v) {
    return v;
}
int le_KillStat(int v) {
    return v;
}

// ---- multi-target functions ----

LC_CLIENT_ID my_id;
// Slots 0 to n_trgts - 1 are in use, without gaps.
LC_TARGET vtrgts[LC_MAX_TARGETS];
int n_trgts = 0;
// Null until lc_InitRemote binds them, so nothing may be called through these pointers before
// that.
LC_EXEC_FN lc_Exec = nullptr;
int (*lc_Terminate)() = nullptr;
int (*lc_ClearInfo)() = nullptr;
int (*lc_GetInfo)(LC_TARGET**, int*) = nullptr;
int (*lc_Hosts)(const char* const*) = nullptr;

// Rebuilds the text form that lc_PrsHostStr splits, so that a target can be logged in again.
static void target_text(const LC_TARGET* t, char* out, size_t n) {
    if (t->user && *t->user)
        std::snprintf(out, n, "%s@%s", t->user, t->host ? t->host : "");
    else
        std::snprintf(out, n, "%s", t->host ? t->host : "");
}

// The slot is counted before the login and kept when the login fails, which lets lc_rmt_exec try
// the target again later.
static int add_target(const char* text) {
    if (n_trgts >= LC_MAX_TARGETS)
        return LC_E_CONNECT;
    LC_TARGET* t = &vtrgts[n_trgts++];
    std::memset(t, 0, sizeof *t);
    t->ch.sock = -1;
    return lc_ConnectToHost(text, t, &my_id);
}

int lc_InitRemote() {
    lc_Exec = lc_rmt_exec;
    lc_Terminate = lc_rmt_TerminateHosts;
    lc_ClearInfo = lc_rmt_ClearTrgtsInfo;
    lc_GetInfo = lc_rmt_GetTrgtsInfo;
    lc_Hosts = lc_SetHosts;
    int rc = cypher_Init(0);
    comm_InitPackage(nullptr, cypher_scramble, nullptr, cypher_unscramble);
    if (rc)
        return rc;
    const char* mod = lng_GetModule();
    // These two modules start without a target; others are connected to the local agent at once.
    // The module name must therefore be set before this call.
    if (std::strcmp(mod, "veskadm") == 0 || std::strcmp(mod, "veskgui") == 0)
        return 0;
    return add_target("localhost");
}

int lc_init_id(const char* user) {
    // This wipes login data set earlier as well.
    std::memset(&my_id, 0, sizeof my_id);
    my_id.pid = static_cast<int32_t>(getpid());
    std::snprintf(my_id.program, sizeof my_id.program, "%s", lng_GetModule());
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    if (hostent* he = gethostbyname(host))
        std::snprintf(host, sizeof host, "%s", he->h_name);
    std::snprintf(my_id.host, sizeof my_id.host, "%s", host);
    if (user)
        std::snprintf(my_id.userAtHost, sizeof my_id.userAtHost, "%s@%s", user, host);
    else
        std::snprintf(my_id.admin, sizeof my_id.admin, "%s", lng_GetWhoami());
    return 0;
}

int lc_SetLoginData(int kind, int len, const void* data) {
    // Checked before anything is stored, so a refused call leaves the previous login data in
    // place.
    if (len < 0 || len > static_cast<int>(sizeof my_id.loginData))
        return -1;
    my_id.loginKind = kind;
    my_id.loginLen = len;
    if (len)
        std::memcpy(my_id.loginData, data, static_cast<size_t>(len));
    return 0;
}

// Replaces all current targets and goes on after a failure: if the second of three hosts fails,
// the third is still tried, and the second's error is returned unless the third fails too.
int lc_SetHosts(const char* const* list) {
    lc_rmt_TerminateHosts();
    int last = 0;
    for (int i = 0; list && list[i]; ++i) {
        int rc = add_target(list[i]);
        if (rc)
            last = rc;
    }
    return last;
}

int ReconnectTrgt(LC_TARGET* t) {
    char text[512];
    // The text is built first, because lc_ConnectToHost frees the old user and host while parsing.
    target_text(t, text, sizeof text);
    comm_DisconnectSocket(&t->ch);
    int rc = lc_ConnectToHost(text, t, &my_id);
    if (rc == 0)
        free_host_data(t);
    return rc;
}

// The return value covers only the command itself. How each target fared is in its status, st and
// qi, so a caller must look there even after 0. With a tree, the passed buf and len are ignored,
// and a tree that does not pack into 8000 bytes gives LC_E_PACK.
int lc_rmt_exec(CLI_PARSE_TREE* tree, char* buf, int len) {
    if (n_trgts == 0)
        return LC_E_NOTARGET;
    char packed[8000];
    if (tree) {
        len = sizeof packed;
        if (lng_CPTPack(packed, &len, tree) != 0)
            return LC_E_PACK;
        buf = packed;
    }
    if (!buf)
        return LC_E_PACK;
    for (int i = 0; i < n_trgts; ++i) {
        LC_TARGET* t = &vtrgts[i];
        // These codes mark a connection that failed earlier. A target that cannot be logged in
        // again is skipped and the others still get the command.
        if (t->status == LC_E_CONNECT || t->status == LC_E_EXCHANGE || t->status == LC_E_SEND ||
            t->status == LC_E_RECV) {
            if (ReconnectTrgt(t) != 0 || t->status == LC_E_CONNECT || t->status == LC_E_EXCHANGE)
                continue;
        }
        free_host_data(t);
        if (comm_SendToSocket(&t->ch, 0, 1, buf, len) != 0) {
            t->status = LC_E_SEND;
            continue;
        }
        // pos counts the entries decoded so far and has to survive from chunk to chunk; it starts
        // anew for each target.
        int pos = 0, rc;
        do {
            char* chunk = nullptr;
            int clen = 0, type = 0, flags = 0;
            if (comm_ReceiveFromSocket(&t->ch, &type, &flags, &chunk, &clen) != 0 || !chunk) {
                t->status = LC_E_RECV;
                break;
            }
            VDLIST* n = VDLIST_Add(t->bufs, chunk);
            if (!n) {
                std::free(chunk);
                t->status = LC_E_RECV;
                break;
            }
            if (!t->bufs)
                t->bufs = n;
            int before = pos;
            rc = lng_StatUnpack(&pos, &chunk, &clen, &t->st, &t->status, &t->qi);
            // A later chunk without a single new entry, say pos 16 before and after, becomes an
            // error, or the loop might never end.
            if (rc == LNG_MORE && pos == before && before != 0)
                rc = LNG_E_CODE;
            if (rc != 0 && rc != LNG_MORE) {
                t->status = LC_E_RECV;
                break;
            }
        } while (rc == LNG_MORE);
    }
    return 0;
}

int lc_rmt_TerminateHosts() {
    for (int i = 0; i < n_trgts; ++i)
        lc_DisconnectFromHost(&vtrgts[i]);
    n_trgts = 0;
    return 0;
}

int lc_rmt_ClearTrgtsInfo() {
    for (int i = 0; i < n_trgts; ++i)
        free_host_data(&vtrgts[i]);
    return 0;
}

// The last target fills the gap, so indexes change: removing 1 of four targets moves target 3 to
// slot 1. The old last slot is zeroed without freeing, because its pointers now belong to the
// moved copy.
int lc_rmt_RemoveTrgt(int index) {
    if (index < 0 || index >= n_trgts)
        return -1;
    lc_DisconnectFromHost(&vtrgts[index]);
    vtrgts[index] = vtrgts[n_trgts - 1];
    std::memset(&vtrgts[n_trgts - 1], 0, sizeof vtrgts[0]);
    --n_trgts;
    return 0;
}

// Hands out the live array, not a copy, so later removals and reconnects show through it.
int lc_rmt_GetTrgtsInfo(LC_TARGET** arr, int* count) {
    if (arr)
        *arr = vtrgts;
    if (count)
        *count = n_trgts;
    return 0;
}

int lc_rmt_DisplayHosts() {
    for (int i = 0; i < n_trgts; ++i) {
        char line[512];
        const LC_TARGET* t = &vtrgts[i];
        if (t->user && *t->user)
            std::snprintf(line, sizeof line, "%s@%s[Version %s] ", t->user, t->host ? t->host : "",
                          t->agentVersion);
        else
            std::snprintf(line, sizeof line, "%s[Version %s] ", t->host ? t->host : "", t->agentVersion);
        le_ShowMsg();
    }
    return 0;
}
