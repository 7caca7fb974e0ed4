// The product's log files and the byte run-length coding of audit data.
//
// A log file is a 64-byte file header followed by records, back to back from
// offset 64; each record is a 20-byte header {data size, time, writer's word,
// kind, result letter} (32-bit words in the host's byte order) and its data.
// Nothing but the order of the records marks where one starts: a reader walks
// from offset 64, adding 20 plus the data size each time.
//
// This program only reads logs: it creates a handle, opens it in mode 0, reads
// records one by one and closes it. Every header and every data part is read
// under a read lock on exactly its bytes, taken without waiting; a writer's
// lock makes the read fail with LOGMGR_E_LOCK, and the caller decides how
// long to retry. A failed read leaves the caller's position where it was, so
// the same record can be read again:
//
//     LOGMGR_HANDLE h;
//     logmgr_CreateHandle(&h, "vesk.audit", nullptr, 0, 0, 0, 0);
//     if (logmgr_Open(&h, 0) == 0) {
//       LOGMGR_RECORD r{};
//       int64_t pos = 0;                       // 0: the first record
//       while (logmgr_ReadRecord(&h, &pos, &r) == 0) use(r);
//       logmgr_FreeRecordData(&r);
//       logmgr_Close(&h);
//     }
//     logmgr_DestroyHandle(&h);
//
// Positions are 64-bit file offsets, so a log beyond 2 GiB is read to its end.
// Errors carry module 5 in the high byte; the end of the file shows as a short
// read (LOGMGR_E_READ).
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    LOGMGR_E_CLOSE = 1281,  // closing the file failed
    LOGMGR_E_READ = 1282,   // fewer bytes than asked for: the end of the file
    LOGMGR_E_SEEK = 1283,   // a seek failed
    LOGMGR_E_HEADER = 1284, // writing the whole file header failed
    LOGMGR_E_OPEN = 1285,   // opening (or creating) the file failed
    LOGMGR_E_NOMEM = 1286,  // out of memory
    LOGMGR_E_LOCK = 1288,   // taking or releasing a record lock failed
};

enum {
    LOGMGR_FILE_HEADER = 64,
    LOGMGR_RECORD_HEADER = 20,
};

// Handle flags.
enum {
    LOGMGR_F_GROUPREAD = 0x1, // a created file is 0640, owned by root and the handle's group
    LOGMGR_F_CLOEXEC = 0x2,   // close-on-exec on every descriptor opened
};

typedef int (*LOGMGR_REPLACE_CB)(void*);

struct LOGMGR_HANDLE {
    int fd;
    char* path;
    char* path2; // optional second path; not used here
    int sizeLimit;
    int flags;
    int gid;
    LOGMGR_REPLACE_CB replaceCallBack;
    int fileType;
};

// The five header words in file order, then the owned data (null when none).
struct LOGMGR_RECORD {
    uint32_t size;
    int32_t time;
    uint32_t word;
    int32_t kind;
    int32_t letter;
    unsigned char* data;
};

int logmgr_CreateHandle(LOGMGR_HANDLE* h, const char* path, const char* path2, int sizeLimit, int gid,
                        int flags, int fileType);
void logmgr_DestroyHandle(LOGMGR_HANDLE* h);
// Mode 0: read only. Mode 1: write only, appending (an empty file gets a fresh
// header). Never creates a file in mode 0.
int logmgr_Open(LOGMGR_HANDLE* h, int mode);
// Creates or truncates the file and writes a fresh header.
int logmgr_Create(LOGMGR_HANDLE* h);
int logmgr_Close(LOGMGR_HANDLE* h);
int logmgr_GetFileHandle(const LOGMGR_HANDLE* h);

// Reads the record header at *pos (below 1: the first record, 64) and sets
// *pos just past it.
int logmgr_Read(LOGMGR_HANDLE* h, LOGMGR_RECORD* r, int64_t* pos);
// Reads r->size data bytes at *pos into buf (room for r->size bytes) and
// advances *pos by the size.
int logmgr_ReadData(LOGMGR_HANDLE* h, const LOGMGR_RECORD* r, int64_t* pos, void* buf);
// Header and data, the data in a new buffer owned by r. The stored size is
// checked against what is left of the file before anything is allocated: a
// record that runs past the end gives LOGMGR_E_READ. *pos moves past the
// record only on success.
int logmgr_ReadRecord(LOGMGR_HANDLE* h, int64_t* pos, LOGMGR_RECORD* r);
int logmgr_SkipData(LOGMGR_HANDLE* h, int64_t* pos, uint32_t size);
void logmgr_FreeRecordData(LOGMGR_RECORD* r);

LOGMGR_RECORD* _logmgr_SetHeader(LOGMGR_RECORD* r, uint32_t size, const int32_t* time, uint32_t word,
                                 int32_t kind, int32_t letter);
// Byte-range lock of type F_RDLCK/F_WRLCK/F_UNLCK over [start, start + len),
// never waiting; a refused request is repeated at once, 5 requests in all.
// 0, or -1 when the last request failed.
int _logmgr_LockFile(int fd, int64_t start, int64_t len, int type);
int _logmgr_UnlockFile(int fd, int64_t start, int64_t len);

int logmgr_SetLogFileLimit(LOGMGR_HANDLE* h, int limit);
int logmgr_SetReplaceCallBack(LOGMGR_HANDLE* h, LOGMGR_REPLACE_CB cb);
LOGMGR_REPLACE_CB logmgr_GetReplaceCallBack(const LOGMGR_HANDLE* h);

// Run-length coding: {0xFF, n, b} stands for n copies of b; any other byte
// for itself. The caller provides the output room: up to 3 × length for
// coding, rle_GetBuffSize for decoding. An escape cut short by the end of
// the input stands for nothing.
size_t rle_CompressBuff(const unsigned char* in, unsigned char* out, size_t len);
size_t rle_ExpandBuff(const unsigned char* in, size_t len, unsigned char* out);
size_t rle_GetBuffSize(const unsigned char* in, size_t len);
// Decodes into out only as far as cap bytes; returns the full decoded length,
// so a result above cap means the data did not fit (out then holds the first
// cap bytes).
size_t rle_ExpandBuffBounded(const unsigned char* in, size_t len, unsigned char* out, size_t cap);
