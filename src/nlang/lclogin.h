// The agent login: the 1036-byte identity record, the target record of one
// agent connection, the password function and the library's multi-target
// functions.
#pragma once

#include <cstdint>

#include "lngxdr.h"
#include "vcomm.h"
#include "vdlist.h"

enum {
    LC_E_PARSE = 9995,     // the target text could not be split
    LC_E_EXCHANGE = 10068, // the connection stood but the login exchange failed
    LC_E_CONNECT = 10071,  // the login failed
    LC_E_SEND = 10072,
    LC_E_RECV = 10073,
    LC_E_PACK = 10076,
    LC_E_NOTARGET = 10077,
    LC_VERSION_CODE = 10150, // major code by which the agent tells its version
};
enum { LC_AGENT_PORT = 8891, LC_MAX_TARGETS = 50 };

struct LC_CLIENT_ID {
    char firstText[32];
    char program[32];
    char admin[64];
    char host[256];
    char agentUser[64];
    char userAtHost[64];
    int32_t pid; // network byte order on the wire
    int32_t loginKind;
    int32_t loginLen; // at most 512
    char loginData[512];
};
static_assert(sizeof(LC_CLIENT_ID) == 1036, "the identity record is 1036 bytes");

struct LC_TARGET {
    char* user;
    char* host;
    char agentVersion[64];
    COMM_CHANNEL ch;
    int status;
    CMD_STAT st;
    Q_INFO qi;
    VDLIST* bufs; // reply buffers received on this target
};

int lc_PrsHostStr(const char* text, char** host, LC_TARGET* t);
int lc_ConnectToHost(const char* target, LC_TARGET* t, LC_CLIENT_ID* id);
int lc_DisconnectFromHost(LC_TARGET* t);
// The first steps of a login: parses target into t (user and host), puts
// the agent user into id and lays the identity record out for the wire
// (integers in network byte order) in *wire. 0, or LC_E_PARSE.
int lc_PrepareLogin(const char* target, LC_TARGET* t, LC_CLIENT_ID* id, LC_CLIENT_ID* wire);
// Takes the agent's reply to the identity record (buf, allocated with malloc,
// becomes t's): 0 when the login was accepted (t->agentVersion set when the
// agent told its version), else LC_E_CONNECT.
int lc_LoginReply(LC_TARGET* t, char* buf, int len);
void free_host_data(LC_TARGET* t);

// The host's crypt text of pw with a fresh salt of the host's preferred
// method; null on failure. Valid until the next call.
const char* pw_crypt(const char* pw);
int adm_RandomString(char* buf, int n);

// Error-stack stubs of the client library: they record nothing.
int le_InitErr();
int le_PushErr();
int le_GetStat();
int le_ShowMsg();
int le_ShowError();
int le_Expand();
int le_MinErr(int v);
int le_MajErr(int v);
int le_SetSeverity(int v);
int le_SetObj(int v);
int le_SetProp(int v);
int le_SetStep(int v);
int le_KillStat(int v);

// Multi-target functions (not used by the server).
extern LC_CLIENT_ID my_id;
extern LC_TARGET vtrgts[LC_MAX_TARGETS];
extern int n_trgts;
typedef int (*LC_EXEC_FN)(CLI_PARSE_TREE* tree, char* buf, int len);
extern LC_EXEC_FN lc_Exec;
extern int (*lc_Terminate)();
extern int (*lc_ClearInfo)();
extern int (*lc_GetInfo)(LC_TARGET** arr, int* count);
extern int (*lc_Hosts)(const char* const* list);
int lc_InitRemote();
int lc_init_id(const char* user);
int lc_SetLoginData(int kind, int len, const void* data);
int lc_SetHosts(const char* const* list);
int lc_rmt_exec(CLI_PARSE_TREE* tree, char* buf, int len);
int ReconnectTrgt(LC_TARGET* t);
int lc_rmt_TerminateHosts();
int lc_rmt_ClearTrgtsInfo();
int lc_rmt_RemoveTrgt(int index);
int lc_rmt_GetTrgtsInfo(LC_TARGET** arr, int* count);
int lc_rmt_DisplayHosts();
