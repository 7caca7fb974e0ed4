/*
 * Creates, opens and reads log files of a fixed header followed by records, and packs bytes with a
 * run-length code. A handle is filled by logmgr_CreateHandle, opened, closed and finally
 * destroyed. Reading keeps no place in the handle: the caller's position passes from the record
 * header to its data and on to the next record, each part being read under a short file lock. The
 * run-length functions at the end share no state with the handle.
 */
#include "logmgr.h"
#include "vwire.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vutil.h"

namespace {

// The first 31 bytes of a fresh header: the logo text, ended by 0x1A (so that
// a text viewer stops there) and NUL bytes.
const char kLogo[] = "Vesk log file\r\n\x1a";
const int32_t kVersion = 1;

// The copy comes from malloc and is released with free by logmgr_DestroyHandle; null means no
// memory.
char* dupText(const char* s) {
    size_t n = std::strlen(s) + 1;
    char* p = static_cast<char*>(std::malloc(n));
    if (p)
        std::memcpy(p, s, n);
    return p;
}

// pread of exactly n bytes, repeated over short transfers and EINTR; the
// number of bytes read (less than n at the end of the file), or -1.
ssize_t readFull(int fd, void* buf, size_t n, int64_t off) {
    return vwire_PreadFull(fd, buf, n, off);
}

int setCloseOnExec(const LOGMGR_HANDLE* h) {
    if (h->flags & LOGMGR_F_CLOEXEC)
        return fdcntl_CloseOnExec(h->fd);
    return 0;
}

} // namespace

int logmgr_CreateHandle(LOGMGR_HANDLE* h, const char* path, const char* path2, int sizeLimit, int gid,
                        int flags, int fileType) {
    // Old contents are overwritten, not freed, so a handle in use must be closed and destroyed
    // first. The descriptor starts at -1 because 0 is a valid one.
    std::memset(h, 0, sizeof *h);
    h->fd = -1;
    h->path = dupText(path ? path : "");
    if (!h->path)
        return LOGMGR_E_NOMEM;
    if (path2) {
        h->path2 = dupText(path2);
        if (!h->path2) {
            std::free(h->path);
            h->path = nullptr;
            return LOGMGR_E_NOMEM;
        }
    }
    h->sizeLimit = sizeLimit;
    h->gid = gid;
    h->flags = flags;
    h->fileType = fileType;
    return 0;
}

// Releases the paths only; the descriptor is left to logmgr_Close. The null path makes a later
// open fail with LOGMGR_E_OPEN.
void logmgr_DestroyHandle(LOGMGR_HANDLE* h) {
    std::free(h->path);
    std::free(h->path2);
    h->path = nullptr;
    h->path2 = nullptr;
}

int logmgr_Open(LOGMGR_HANDLE* h, int mode) {
    if (!h->path)
        return LOGMGR_E_OPEN;
    // Appending needs an existing file, since O_CREAT is not given; a missing one is
    // LOGMGR_E_OPEN.
    if (mode == 1) {
        h->fd = open(h->path, O_WRONLY | O_APPEND);
        if (h->fd < 0)
            return LOGMGR_E_OPEN;
        off_t end = lseek(h->fd, 0, SEEK_END);
        if (end < 0) {
            close(h->fd);
            h->fd = -1;
            return LOGMGR_E_SEEK;
        }
        // An empty file has no header yet. logmgr_Create opens the path itself, so this descriptor
        // is closed first.
        if (end == 0) {
            close(h->fd);
            h->fd = -1;
            return logmgr_Create(h);
        }
        return setCloseOnExec(h);
    }
    // Every mode but appending reads: a log is never created by a reader. Only
    // a regular file is a log: opening without waiting and checking keeps a
    // named pipe at the log's path from blocking the reader for ever.
    h->fd = open(h->path, O_RDONLY | O_NONBLOCK);
    if (h->fd < 0)
        return LOGMGR_E_OPEN;
    struct stat st;
    if (fstat(h->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(h->fd);
        h->fd = -1;
        return LOGMGR_E_OPEN;
    }
    return setCloseOnExec(h);
}

// Starts the log afresh: O_TRUNC discards whatever an existing file at the path held.
int logmgr_Create(LOGMGR_HANDLE* h) {
    if (!h->path)
        return LOGMGR_E_OPEN;
    mode_t perm = (h->flags & LOGMGR_F_GROUPREAD) ? 0640 : 0600;
    h->fd = open(h->path, O_WRONLY | O_CREAT | O_TRUNC, perm);
    if (h->fd < 0)
        return LOGMGR_E_OPEN;
    // The umask must not take the group's read bit away.
    fchmod(h->fd, perm);
    if (h->flags & LOGMGR_F_GROUPREAD) {
        if (fchown(h->fd, 0, static_cast<gid_t>(h->gid)) != 0) {
            // Only the super-user may give the file away; the header is still written.
        }
    }
    // Bytes not set below stay zero. The numbers at 52, 56 and 60 are stored in the machine's own
    // byte order.
    unsigned char hdr[LOGMGR_FILE_HEADER] = {};
    std::memcpy(hdr, kLogo, sizeof kLogo);
    int32_t zero = 0;
    std::memcpy(hdr + 52, &kVersion, 4);
    std::memcpy(hdr + 56, &zero, 4);
    std::memcpy(hdr + 60, &h->fileType, 4);
    ssize_t w = write(h->fd, hdr, sizeof hdr);
    if (w != static_cast<ssize_t>(sizeof hdr)) {
        close(h->fd);
        h->fd = -1;
        return LOGMGR_E_HEADER;
    }
    return setCloseOnExec(h);
}

int logmgr_Close(LOGMGR_HANDLE* h) {
    if (h->fd < 0)
        return 0;
    int r = close(h->fd);
    // Cleared even when close fails, so the same descriptor number is not closed a second time.
    h->fd = -1;
    return r != 0 ? LOGMGR_E_CLOSE : 0;
}

int logmgr_GetFileHandle(const LOGMGR_HANDLE* h) {
    return h->fd;
}

// F_SETLK does not wait: a lock held by another process makes the call fail, and it is tried at
// most five times in a row without a pause.
int _logmgr_LockFile(int fd, int64_t start, int64_t len, int type) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = static_cast<short>(type);
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(start);
    fl.l_len = static_cast<off_t>(len);
    int r = -1;
    for (int i = 0; i < 5 && r != 0; ++i)
        r = fcntl(fd, F_SETLK, &fl) == 0 ? 0 : -1;
    return r;
}

int _logmgr_UnlockFile(int fd, int64_t start, int64_t len) {
    return _logmgr_LockFile(fd, start, len, F_UNLCK);
}

// Reads one record header; a position below 1 stands for the first record, just after the file
// header. The position moves past the header only on success, and r->data is left alone.
int logmgr_Read(LOGMGR_HANDLE* h, LOGMGR_RECORD* r, int64_t* pos) {
    int64_t at = *pos < 1 ? int64_t(LOGMGR_FILE_HEADER) : *pos;
    if (h->fd < 0)
        return LOGMGR_E_SEEK;
    unsigned char b[LOGMGR_RECORD_HEADER];
    // A read lock needs a descriptor open for reading, so a handle opened with mode 1 gets
    // LOGMGR_E_LOCK here.
    if (_logmgr_LockFile(h->fd, at, LOGMGR_RECORD_HEADER, F_RDLCK) != 0)
        return LOGMGR_E_LOCK;
    ssize_t got = readFull(h->fd, b, sizeof b, at);
    // Unlocked before the count is judged, so that a short read does not leave the range locked.
    if (_logmgr_UnlockFile(h->fd, at, LOGMGR_RECORD_HEADER) != 0)
        return LOGMGR_E_LOCK;
    if (got != static_cast<ssize_t>(sizeof b))
        return LOGMGR_E_READ;
    std::memcpy(&r->size, b, 4);
    std::memcpy(&r->time, b + 4, 4);
    std::memcpy(&r->word, b + 8, 4);
    std::memcpy(&r->kind, b + 12, 4);
    std::memcpy(&r->letter, b + 16, 4);
    *pos = at + LOGMGR_RECORD_HEADER;
    return 0;
}

// Expects the position as logmgr_Read left it and a buffer of at least r->size bytes.
int logmgr_ReadData(LOGMGR_HANDLE* h, const LOGMGR_RECORD* r, int64_t* pos, void* buf) {
    if (h->fd < 0 || *pos <= 0)
        return LOGMGR_E_SEEK;
    // To fcntl a length of 0 means up to the end of the file however far it grows, so empty data
    // returns before any lock.
    if (r->size == 0)
        return 0;
    if (_logmgr_LockFile(h->fd, *pos, r->size, F_RDLCK) != 0)
        return LOGMGR_E_LOCK;
    ssize_t got = readFull(h->fd, buf, r->size, *pos);
    if (got != static_cast<ssize_t>(r->size)) {
        _logmgr_UnlockFile(h->fd, *pos, r->size);
        return LOGMGR_E_READ;
    }
    if (_logmgr_UnlockFile(h->fd, *pos, r->size) != 0)
        return LOGMGR_E_LOCK;
    *pos += r->size;
    return 0;
}

void logmgr_FreeRecordData(LOGMGR_RECORD* r) {
    std::free(r->data);
    r->data = nullptr;
}

// Reads header and data as one step. Any earlier data is freed first, so r->data must be null or
// from malloc on entry. Work is done on a copy of the position, so after a failure the caller's
// still points at this record and the call can be repeated.
int logmgr_ReadRecord(LOGMGR_HANDLE* h, int64_t* pos, LOGMGR_RECORD* r) {
    logmgr_FreeRecordData(r);
    int64_t at = *pos;
    int rc = logmgr_Read(h, r, &at);
    if (rc != 0)
        return rc;
    // A size that runs past the end of the file is a record still being written
    // or a damaged one: nothing is allocated for it.
    struct stat st;
    if (fstat(h->fd, &st) != 0)
        return LOGMGR_E_SEEK;
    // With 200 bytes in the file and data starting at 180, a size of 30 exceeds the 20 left and is
    // refused.
    if (static_cast<int64_t>(r->size) > static_cast<int64_t>(st.st_size) - at)
        return LOGMGR_E_READ;
    // One byte is asked for when the size is 0, so that null means only a lack of memory.
    r->data = static_cast<unsigned char*>(std::malloc(r->size ? r->size : 1));
    if (!r->data)
        return LOGMGR_E_NOMEM;
    rc = logmgr_ReadData(h, r, &at, r->data);
    if (rc != 0) {
        logmgr_FreeRecordData(r);
        return rc;
    }
    *pos = at;
    return 0;
}

// Moves the position without looking at the file; one past the end shows up as LOGMGR_E_READ at
// the next logmgr_Read.
int logmgr_SkipData(LOGMGR_HANDLE*, int64_t* pos, uint32_t size) {
    *pos += size;
    return 0;
}

LOGMGR_RECORD* _logmgr_SetHeader(LOGMGR_RECORD* r, uint32_t size, const int32_t* time, uint32_t word,
                                 int32_t kind, int32_t letter) {
    r->size = size;
    r->time = time ? *time : 0;
    r->word = word;
    r->kind = kind;
    r->letter = letter;
    return r;
}

int logmgr_SetLogFileLimit(LOGMGR_HANDLE* h, int limit) {
    h->sizeLimit = limit;
    return 0;
}

// Set this after logmgr_CreateHandle, which zeroes the whole handle.
int logmgr_SetReplaceCallBack(LOGMGR_HANDLE* h, LOGMGR_REPLACE_CB cb) {
    h->replaceCallBack = cb;
    return 0;
}

LOGMGR_REPLACE_CB logmgr_GetReplaceCallBack(const LOGMGR_HANDLE* h) {
    return h->replaceCallBack;
}

// Runs become 0xFF, count, byte: five 0x41 give FF 05 41, while three stay as they are. A lone
// 0xFF grows to three bytes, so out needs room for up to 3 * len.
size_t rle_CompressBuff(const unsigned char* in, unsigned char* out, size_t len) {
    size_t o = 0;
    size_t p = 0;
    while (p < len) {
        unsigned char b = in[p];
        if (p + 1 < len && in[p + 1] == b) {
            // A run stops at 254 and the rest starts a new one: 300 equal bytes become codes of
            // 254 and 46.
            size_t run = 1;
            while (p + run < len && run < 254 && in[p + run] == b)
                ++run;
            // A code takes three bytes, so it saves space only from four on. 0xFF is coded at any
            // length, since a plain one would be read as an escape.
            if (run >= 4 || b == 0xFF) {
                out[o++] = 0xFF;
                out[o++] = static_cast<unsigned char>(run);
                out[o++] = b;
            } else {
                std::memcpy(out + o, in + p, run);
                o += run;
            }
            p += run;
        } else {
            if (b == 0xFF) {
                out[o++] = 0xFF;
                out[o++] = 1;
                out[o++] = 0xFF;
            } else {
                out[o++] = b;
            }
            ++p;
        }
    }
    return o;
}

// Returns the full expanded length even when it exceeds cap, while writing at most cap bytes: FF
// 06 41 with cap 4 stores four bytes and returns 6. A result above cap tells the caller that the
// output was cut.
size_t rle_ExpandBuffBounded(const unsigned char* in, size_t len, unsigned char* out, size_t cap) {
    size_t o = 0;
    size_t p = 0;
    while (p < len) {
        if (in[p] == 0xFF) {
            if (p + 2 >= len)
                break; // an escape cut short stands for nothing
            size_t n = in[p + 1];
            // Once o has passed cap, cap - o would wrap round to a huge size, hence the test
            // first.
            if (o < cap)
                std::memset(out + o, in[p + 2], n <= cap - o ? n : cap - o);
            o += n;
            p += 3;
        } else if (o < cap) {
            out[o++] = in[p++];
        } else {
            ++o;
            ++p;
        }
    }
    return o;
}

// No limit applies here, so out must hold the length that rle_GetBuffSize gives for the same
// input.
size_t rle_ExpandBuff(const unsigned char* in, size_t len, unsigned char* out) {
    return rle_ExpandBuffBounded(in, len, out, static_cast<size_t>(-1));
}

// Walks the codes as rle_ExpandBuffBounded does, stopping at the same cut-short escape; the two
// must change together for the sizes to agree.
size_t rle_GetBuffSize(const unsigned char* in, size_t len) {
    size_t o = 0;
    size_t p = 0;
    while (p < len) {
        if (in[p] == 0xFF) {
            if (p + 2 >= len)
                break;
            o += in[p + 1];
            p += 3;
        } else {
            ++o;
            ++p;
        }
    }
    return o;
}
