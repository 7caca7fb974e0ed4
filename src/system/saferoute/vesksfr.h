// The daemon identity query over the product's kernel channel, guarded by an
// alarm. Linux has no such channel: the call goes through a backend, by
// default one that reports the channel as absent (ENOSYS). Setting
// VESK_KCHAN_SOCKET to the path of a Unix socket selects the test backend,
// which forwards each call to the peer serving that socket.
#pragma once

#include <cstdint>

enum {
    VESKSFR_E_TIMEOUT = 5378, // 0x1502
    VESKSFR_E_SIGNAL = 5379,  // 0x1503
    VESKSFR_E_EPIPE = 5396,   // 0x1514
    VESKSFR_E_E2BIG = 5397,   // 0x1515
    VESKSFR_E_EAGAIN = 5398,  // 0x1516: the daemon is not running
    VESKSFR_E_EFAULT = 5399,  // 0x1517
    VESKSFR_E_EINTR = 5400,   // 0x1518
    VESKSFR_E_EPERM = 5401,   // 0x1519
    VESKSFR_E_OTHER = 5402,   // 0x151a
    VEADMAPI_E_SHORT = 9482,  // 0x250a
};
enum { VESKSFR_REQ_SIZE = 8192, VESKSFR_REPLY_SIZE = 2048, VESKSFR_WHOAMI = 772, VESKSFR_WHOIS = 4868 };

// The kernel-channel call: (sub-function, request, request length, reply,
// address of the reply length); 0, or -1 with errno set.
typedef int (*VESKSFR_CALL)(int sub, const void* req, int reqLen, void* reply, int* replyLen);
// Replaces the backend; null restores the one chosen from the environment.
void vesksfr_SetBackend(VESKSFR_CALL call);

int vesksfr_SendBuffer(int code, const void* data, int dataLen, void* reply, int* replyLen);
int _vesksfr_SendBuffer(const void* req, int reqLen, void* reply, int* replyLen);
int _TranslateError(int err);
int vesksfr_SetBlockingInterval(int secs);
int vesksfr_GetBlockingInterval();

int veadmapi_WhoAmI(int32_t* first, int32_t* second, char* name, int16_t* shortOut);
int veadmapi_WhoIs(const char* user, int16_t* shortOut);
