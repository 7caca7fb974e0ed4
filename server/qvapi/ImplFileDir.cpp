// The directory listing: one directory of this host, entry by entry, with
// each entry's full status mode and kind.
//
// Every refusal is a 1208 answer carrying the system's text for the error:
// a directory that cannot be opened, a path of PATH_MAX characters or more,
// a read that fails half-way (the partial list is dropped), or more entries
// than a list on the wire can count.
// Entries whose status cannot be taken, whose kind is none of the seven, or
// whose full path would not fit PATH_MAX are left out.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "PKGLOGdebug.h"
#include "catfile.h"

namespace {

// A list item counts its elements in 16 bits.
constexpr int kMaxListEntries = 0xFFFF;

// The system's text for an error number, "error number %d" for a number the
// system has no text for.
PString ErrorText(int err) {
    PString text;
    const char* desc = err >= 0 ? strerrordesc_np(err) : nullptr;
    if (desc)
        text = desc;
    else
        text.PrintF("error number %d", err);
    return text;
}

PAnswer* DirFailure(int err) {
    PString text = ErrorText(err);
    PLD_TRACE(DBGCH_EXEC, "FAILURE: " << PldValue(text.c_str()));
    return new PAnswer(WIN_E_ASSERT, 0, text.c_str());
}

// Closes the directory on every way out.
class DirHandle {
public:
    explicit DirHandle(DIR* d) : d_(d) {}
    ~DirHandle() {
        if (d_)
            closedir(d_);
    }
    DirHandle(const DirHandle&) = delete;
    DirHandle& operator=(const DirHandle&) = delete;
    DIR* get() const { return d_; }

private:
    DIR* d_;
};

bool IsDotOrDotDot(const char* n) {
    return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0));
}

} // namespace

PAnswer* PCmdFileDir::Execute() {
    PLD_TRACE(DBGCH_EXEC, "PCmdFileDir::Execute() -- " << PldValue(m_path.c_str()));
    // No path of PATH_MAX characters or more names a directory of this host.
    if (m_path.GetLength() >= PATH_MAX)
        return DirFailure(ENAMETOOLONG);
    const size_t prefixLen = static_cast<size_t>(m_path.GetLength()) + 1; // "<path>/"

    errno = 0;
    DirHandle dir(opendir(m_path.c_str()));
    if (!dir.get())
        return DirFailure(errno);
    const int dfd = dirfd(dir.get());

    PAnswerFileList* answer = new PAnswerFileList;
    int count = 0;
    for (;;) {
        errno = 0;
        struct dirent* de = readdir(dir.get());
        if (!de) {
            const int err = errno;
            if (err != 0) {
                delete answer;
                return DirFailure(err);
            }
            break;
        }
        const char* name = de->d_name;
        if (IsDotOrDotDot(name))
            continue;
        if (prefixLen + std::strlen(name) >= static_cast<size_t>(PATH_MAX))
            continue;
        // The entry's status through the open directory: the same file as
        // "<path>/<name>", without walking the path again; links are followed.
        struct stat st;
        if (fstatat(dfd, name, &st, 0) != 0)
            continue;
        const uint8_t kind = PFileInfo::TypeOfMode(st.st_mode);
        if (kind == 255) {
            PLD_TRACE(DBGCH_EXEC, "PCmdFileDir::Execute(): Ignoring "
                                      << PldValue(m_path.c_str()) << "/" << name << " with Unknown type: 0x"
                                      << std::hex << (st.st_mode & 0xF000) << std::dec);
            continue;
        }
        if (count == kMaxListEntries) {
            delete answer;
            return DirFailure(EOVERFLOW);
        }
        PFileInfo* info = new PFileInfo;
        info->m_name = name;
        info->m_stMode = static_cast<uint32_t>(st.st_mode);
        info->m_type = kind;
        answer->m_files.AddTail(info);
        ++count;
    }
    PLD_TRACE(DBGCH_EXEC, "SUCCESS");
    return answer;
}
