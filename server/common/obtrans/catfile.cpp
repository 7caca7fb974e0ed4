/*
 * Moves file, program, secured-file and process objects and directory listings through a transport
 * stream, and narrows native host values to the 32-bit fields that travel. The same Serialize
 * method serves both writing and reading, so the order of its Xfer calls is the wire layout and
 * both ends must agree on it. Derived objects transfer their base part first. Host values should
 * enter a PTxFile through its setters, which saturate rather than wrap.
 */
#include "catfile.h"

#include <cstdint>

PTxObjectFactory<PTxFile> txFileFactory("FILE");
P_IMPLEMENT_IDENTIFIED(PTxFile, PTxResource)
PTxObjectFactory<PTxProcess> txProcessFactory("PROCESS");
P_IMPLEMENT_IDENTIFIED(PTxProcess, PTxResource)
PTxObjectFactory<PTxProgram> txProgramFactory("PROGRAM");
P_IMPLEMENT_IDENTIFIED(PTxProgram, PTxResource)
PTxObjectFactory<PTxSecFile> txSecFileFactory("SECFILE");
P_IMPLEMENT_IDENTIFIED(PTxSecFile, PTxBasic)
P_IMPLEMENT_IDENTIFIED(PCmdFileDir, PCommand)
P_IMPLEMENT_IDENTIFIED(PAnswerFileList, PAnswer)

namespace {

// A host time on a 32-bit unsigned field whose all-ones value means not set:
// times before the epoch become 0, later ones than the field holds its
// largest real value.
uint32_t ClampTime(int64_t t) {
    // A time of -1 becomes 0 here; a plain cast would give 0xFFFFFFFF, which means not set.
    if (t < 0)
        return 0;
    // The limit is one below all-ones for the same reason: 0x100000000 is stored as 0xFFFFFFFE,
    // not as 0.
    if (t > static_cast<int64_t>(0xFFFFFFFEu))
        return 0xFFFFFFFEu;
    return static_cast<uint32_t>(t);
}

// Saturates at both ends, so a size of 3221225472 becomes 2147483647 instead of a negative number.
// An input of -1 passes through and equals the default of m_size.
int32_t ClampSigned(int64_t v) {
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Compares as unsigned 64-bit, so huge values cannot look negative. The result is never below 0
// and so never equals the -1 default of m_dev and m_ino.
int32_t ClampUnsigned(uint64_t v) {
    return v > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(v);
}

} // namespace

void PTxFile::SetMtime(int64_t t) {
    m_mtime = ClampTime(t);
}

void PTxFile::SetAtime(int64_t t) {
    m_atime = ClampTime(t);
}

void PTxFile::SetCtime(int64_t t) {
    m_ctime = ClampTime(t);
}

void PTxFile::SetSize(int64_t size) {
    m_size = ClampSigned(size);
}

void PTxFile::SetDev(uint64_t dev) {
    m_dev = ClampUnsigned(dev);
}

void PTxFile::SetIno(uint64_t ino) {
    m_ino = ClampUnsigned(ino);
}

void PTxFile::Serialize(PTransportStream& s) {
    PTxResource::Serialize(s);
    s.Xfer(m_mode);
    s.Xfer(m_mtime);
    s.Xfer(m_size);
    s.Xfer(m_owner);
    s.Xfer(m_group);
    s.Xfer(m_atime);
    s.Xfer(m_ctime);
    s.Xfer(m_dev);
    s.Xfer(m_ino);
    s.Xfer(m_isDir);
    s.Xfer(m_linkName);
}

PTxObject* PTxFile::Clone() {
    return new PTxFile(*this);
}

void PTxProgram::Serialize(PTransportStream& s) {
    PTxResource::Serialize(s);
    s.Xfer(m_untrust);
}

PTxObject* PTxProgram::Clone() {
    return new PTxProgram(*this);
}

void PTxSecFile::Serialize(PTransportStream& s) {
    PTxBasic::Serialize(s);
    s.Xfer(m_untrust);
}

PTxObject* PTxSecFile::Clone() {
    return new PTxSecFile(*this);
}

PTxObject* PTxProcess::Clone() {
    return new PTxProcess(*this);
}

void PFileInfo::Serialize(PTransportStream& s) {
    s.Xfer(m_name);
    s.Xfer(m_stMode);
    s.Xfer(m_type);
}

uint8_t PFileInfo::TypeOfMode(uint32_t stMode) {
    static const struct {
        uint32_t bits;
        uint8_t type;
    } kinds[] = {
        {0x8000, 0}, {0x4000, 1}, {0x6000, 2}, {0x2000, 3}, {0xA000, 4}, {0xC000, 5}, {0x1000, 6},
    };
    // Kinds must be compared as whole values, not tested bit by bit: 0x6000 contains the bits of
    // both 0x4000 and 0x2000. For example, 0x41ED masks to 0x4000 and yields 1.
    const uint32_t bits = stMode & 0xF000u;
    for (const auto& k : kinds)
        if (k.bits == bits)
            return k.type;
    return 255;
}

void PCmdFileDir::Serialize(PTransportStream& s) {
    // Only the path is transferred, with no PCommand part before it, whereas the answer below
    // begins with its PAnswer part.
    s.Xfer(m_path);
}

void PAnswerFileList::Serialize(PTransportStream& s) {
    PAnswer::Serialize(s);
    s.Xfer(m_files);
}
