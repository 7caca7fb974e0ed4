// The agent's socket channel: framed messages with a 24-byte text header,
// whole-transfer loops bounded in time, and installable scramble hooks.
#pragma once

#include <cstdint>

enum {
    COMM_E_BADARG = 12289,    // 0x3001
    COMM_E_SOCKET = 12290,    // 0x3002
    COMM_E_BLOCKMODE = 12291, // 0x3003
    COMM_E_HOST = 12292,      // 0x3004
    COMM_E_SERVICE = 12293,   // 0x3005
    COMM_E_SELECT = 12294,    // 0x3006
    COMM_E_CONNECT = 12295,   // 0x3007
    COMM_E_SEND = 12296,      // 0x3008
    COMM_E_RECV = 12297,      // 0x3009
    COMM_E_MAGIC = 12298,     // 0x300a
    COMM_E_VERSION = 12299,   // 0x300b
    COMM_E_TOOBIG = 12300,    // 0x300c
    COMM_E_NOMEM = 12301,     // 0x300d
};

enum { COMM_HDR_SIZE = 24 };
// Largest payload the channel accepts from a peer.
constexpr int32_t COMM_MAX_PAYLOAD = 16 * 1024 * 1024;

struct COMM_CHANNEL {
    int sock; // -1 when closed
    int blocking;
    uint16_t frameFlags; // OR-ed into every message sent (bit 0 = scramble)
    int key;             // passed to the scramble hooks
    // Monotonic time (seconds, as CLOCK_MONOTONIC) by which every transfer on
    // the channel must be done, 0 for none: the owner of a transaction of
    // several messages sets it so that the whole transaction has one limit.
    double deadline;
};

// The monotonic clock in seconds, as the deadline above counts it.
double comm_Now();

struct COMM_ENDPOINT {
    const char* host;
    int defaultPort;
    const char* service; // may be null
    int port;            // 0 until resolved
};

typedef void (*COMM_IDLE_FN)(int kind);
// (key, input, input length, address of output buffer, address of output length)
typedef int (*COMM_CRYPT_FN)(int key, char* in, int len, char** out, int* outLen);
typedef void (*COMM_FREE_FN)(void* buf);

extern COMM_IDLE_FN Comm_IdleFuncPtr;
extern COMM_CRYPT_FN Comm_CryptFuncPtr;
extern COMM_FREE_FN Comm_FreeFuncPtr;
extern COMM_CRYPT_FN Comm_DecryptFuncPtr;
extern int Comm_TimOutConn;
extern int Comm_TimOutRecv;
extern int Comm_TimOutSend;

int comm_InitPackage(COMM_IDLE_FN idle, COMM_CRYPT_FN scramble, COMM_FREE_FN freeFn,
                     COMM_CRYPT_FN unscramble);
int comm_SetTimeout(int conn, int recv, int send);
int comm_ConnectToServer(COMM_ENDPOINT* ep, int blocking, int key, uint16_t frameFlags, COMM_CHANNEL* ch);
int comm_SendToSocket(COMM_CHANNEL* ch, int type, int flags, const void* payload, int len);
// With *buf null a buffer of the payload's size is allocated (malloc) and
// handed to the caller; otherwise *len on entry is the buffer's capacity.
int comm_ReceiveFromSocket(COMM_CHANNEL* ch, int* type, int* flags, char** buf, int* len);
int comm_DisconnectSocket(COMM_CHANNEL* ch);
int comm_SetSocketFlags(COMM_CHANNEL* ch, uint16_t flags);
int comm_GetSocketFlags(COMM_CHANNEL* ch, uint16_t* flags);
int comm_BruteRead(COMM_CHANNEL* ch, void* buf, int n);
int comm_BruteWrite(COMM_CHANNEL* ch, const void* buf, int n);
