/*
 * Finds message texts in a sorted binary file. The two query functions go through lookup, which
 * opens the file, follows the offsets from section table to message table to text, and closes it
 * again. All reading happens at the current position of one descriptor, so each search depends on
 * the seek and the count read just before it. After a failed lookup the query functions put a
 * fallback text into the buffer but still return the error code. Between calls only the chosen
 * path is kept, in MessageFileName.
 */
#include "msgmgr.h"
#include "vwire.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "veskini.h"

namespace {

const char szDefaultVeskMsgFile[] = "/usr/vesk/data/vesk.msg";
char MessageFileName[1024];

bool readWord(int fd, int32_t* v) {
    unsigned char b[4];
    if (vwire_ReadFull(fd, b, sizeof b) != static_cast<ssize_t>(sizeof b))
        return false;
    std::memcpy(v, b, 4);
    return true;
}

// Offsets come from the file as signed words, so a damaged one can be negative; it is refused
// before lseek.
bool seekTo(int fd, long long off) {
    return off >= 0 && lseek(fd, static_cast<off_t>(off), SEEK_SET) >= 0;
}

// Comparing instead of subtracting matters at the extremes: 2147483647 against -1 gives 1, where
// the difference would not fit an int.
int firstWordCmp(const void* a, const void* b) {
    int32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    // The sign of the difference, without overflow.
    return x < y ? -1 : (x > y ? 1 : 0);
}

int lookup(int section, int message, int size, char* buf) {
    MSGMGR_FILE f;
    int rc = msgmgr_Open(msgmgr_GetMessageFileName(), &f);
    if (rc == 0)
        rc = msgmgr_GetMsg(&f, section, message, size, buf);
    // Closed whatever happened, a failed open included (it may have opened the
    // file before its header could not be read).
    msgmgr_Close(&f);
    return rc;
}

} // namespace

const char* msgmgr_GetMessageFileName() {
    if (!MessageFileName[0])
        veskini_get_str("message", "filename", szDefaultVeskMsgFile, MessageFileName, sizeof MessageFileName);
    return MessageFileName;
}

// An empty path is accepted and clears the stored name, so the next msgmgr_GetMessageFileName asks
// the ini file again.
int msgmgr_SetMessageFileName(const char* path) {
    if (!path)
        return -1;
    size_t n = std::strlen(path);
    if (n > 1022)
        return -1;
    std::memcpy(MessageFileName, path, n + 1);
    return 0;
}

int msgmgr_GetMessage(int code, int size, char* buf) {
    // A negative code is looked up whole as the message number: -1 searches section 0x7F00 for
    // message -1.
    int message = code < 0 ? code : (code & 0xFF);
    int rc = lookup(code & 0x7F00, message, size, buf);
    // This also replaces a cut-off text that _msgmgr_ReadString may have left in buf.
    if (rc != 0 && buf && size > 0)
        std::snprintf(buf, static_cast<size_t>(size), "Unable to fetch error description. Error code is 0x%X",
                      static_cast<unsigned>(code));
    return rc;
}

int msgmgr_GetText(int section, int message, int size, char* buf) {
    int rc = lookup(section, message, size, buf);
    if (rc != 0 && buf && size > 0)
        std::snprintf(buf, static_cast<size_t>(size),
                      "Unable to fetch message text. Message section 0x%X messsage id 0x%X",
                      static_cast<unsigned>(section), static_cast<unsigned>(message));
    return rc;
}

int msgmgr_Open(const char* path, MSGMGR_FILE* f) {
    // Set before the first return, because lookup closes the record after a failed open too and
    // msgmgr_Close must find either -1 or a real descriptor.
    f->fd = -1;
    f->sectionTable = 0;
    f->sections = 0;
    f->fileSize = 0;
    if (!path || !*path)
        return MSGMGR_E_OPEN;
    // Without waiting, and only a regular file: a named pipe at the path must
    // not block the lookup.
    f->fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (f->fd < 0)
        return MSGMGR_E_OPEN;
    struct stat st;
    if (fstat(f->fd, &st) != 0 || !S_ISREG(st.st_mode))
        return MSGMGR_E_OPEN;
    f->fileSize = static_cast<long long>(st.st_size);
    // 72 bytes reach just past the word at offset 68, so a shorter file fails here.
    unsigned char hdr[72];
    if (vwire_ReadFull(f->fd, hdr, sizeof hdr) != static_cast<ssize_t>(sizeof hdr))
        return MSGMGR_E_READ;
    int32_t s;
    std::memcpy(&s, hdr + 68, 4);
    f->sectionTable = s;
    if (!seekTo(f->fd, s))
        return MSGMGR_E_SEEK;
    int32_t n;
    if (!readWord(f->fd, &n))
        return MSGMGR_E_READ;
    f->sections = n;
    return 0;
}

void msgmgr_Close(MSGMGR_FILE* f) {
    if (f->fd >= 0)
        close(f->fd);
    f->fd = -1;
}

int _msgmgr_cmpfSections(const void* a, const void* b) {
    return firstWordCmp(a, b);
}
int _msgmgr_cmpfMessg(const void* a, const void* b) {
    return firstWordCmp(a, b);
}

// Loads the whole table and searches it in memory. fd must already stand on the first entry, past
// the count word, and the entries must be sorted in cmp's order, or bsearch can miss one that
// exists.
int _msgmgr_FileBsearch(int fd, const void* key, int count, int entrySize, void* result,
                        int (*cmp)(const void*, const void*), long long limit) {
    // A count that is negative or larger than what is left of the file is a
    // damaged table, not a reason to allocate.
    if (count <= 0 || entrySize <= 0)
        return MSGMGR_E_NOTFOUND;
    // Multiplied as long long: 300000000 entries of 8 bytes make 2400000000, more than an int
    // holds.
    long long bytes = static_cast<long long>(count) * entrySize;
    if (bytes > limit)
        return MSGMGR_E_NOTFOUND;
    unsigned char* table = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(bytes)));
    if (!table)
        return MSGMGR_E_NOTFOUND;
    int rc = MSGMGR_E_NOTFOUND;
    if (vwire_ReadFull(fd, table, static_cast<size_t>(bytes)) == static_cast<ssize_t>(bytes)) {
        void* hit = std::bsearch(key, table, static_cast<size_t>(count), static_cast<size_t>(entrySize), cmp);
        if (hit) {
            std::memcpy(result, hit, static_cast<size_t>(entrySize));
            rc = 0;
        }
    }
    std::free(table);
    return rc;
}

// The text and its NUL must fit in size bytes: with size 6, "hello" fits, while a six-letter text
// leaves its first five letters and gives MSGMGR_E_TOOLONG.
int _msgmgr_ReadString(int fd, int size, char* buf) {
    if (!buf || size <= 0)
        return MSGMGR_E_TOOLONG;
    int n = 0;
    // Read in blocks, stopping at the NUL: the same text as a byte-wise read.
    while (n < size) {
        ssize_t r = read(fd, buf + n, static_cast<size_t>(size - n));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            // The file ends before the text's NUL.
            buf[n < size ? n : size - 1] = '\0';
            return MSGMGR_E_READ;
        }
        const void* nul = std::memchr(buf + n, '\0', static_cast<size_t>(r));
        if (nul)
            return 0;
        n += static_cast<int>(r);
    }
    buf[size - 1] = '\0';
    return MSGMGR_E_TOOLONG;
}

int msgmgr_GetMsg(MSGMGR_FILE* f, int section, int message, int size, char* buf) {
    // The 4 skips the count word, which msgmgr_Open has already read into f->sections.
    long long tableAt = static_cast<long long>(f->sectionTable) + 4;
    if (!seekTo(f->fd, tableAt))
        return MSGMGR_E_SEEK;
    // The comparison looks at the first four bytes only, so the second word of the key plays no
    // part.
    unsigned char key[8] = {}, entry[8];
    int32_t k = section;
    std::memcpy(key, &k, 4);
    if (_msgmgr_FileBsearch(f->fd, key, f->sections, 8, entry, _msgmgr_cmpfSections, f->fileSize - tableAt) !=
        0)
        return MSGMGR_E_NOTFOUND;
    int32_t msgTable;
    std::memcpy(&msgTable, entry + 4, 4);
    if (!seekTo(f->fd, msgTable))
        return MSGMGR_E_SEEK;
    int32_t m;
    if (!readWord(f->fd, &m))
        return MSGMGR_E_READ;
    k = message;
    std::memcpy(key, &k, 4);
    // readWord left the position just past the count, at msgTable + 4, which is why the limit is
    // measured from there.
    if (_msgmgr_FileBsearch(f->fd, key, m, 8, entry, _msgmgr_cmpfMessg, f->fileSize - (msgTable + 4LL)) != 0)
        return MSGMGR_E_NOTFOUND;
    int32_t textAt;
    std::memcpy(&textAt, entry + 4, 4);
    if (!seekTo(f->fd, textAt))
        return MSGMGR_E_SEEK;
    return _msgmgr_ReadString(f->fd, size, buf);
}
