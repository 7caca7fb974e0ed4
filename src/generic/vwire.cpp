/*
 * Decodes and encodes big-endian fields over a caller's bytes and moves whole buffers over
 * descriptors. The reader's take() only checks that the bytes are there, so each read advances
 * off_ itself once its value is accepted. The writer's take() reserves the room and advances at
 * once, so bad arguments are refused before it is called. The descriptor functions all run through
 * vwire_Transfer and differ only in the system call their step makes.
 */
#include "vwire.h"

#include <unistd.h>

#include <cstring>

uint8_t VWireReader::U8() {
    if (!take(1))
        return 0;
    return p_[off_++];
}

uint16_t VWireReader::BE16(uint16_t cap) {
    if (!take(2))
        return 0;
    const uint16_t v = vwire_Get16(p_ + off_);
    // The cap is tested before off_ moves, so a refused value leaves the offset at the start of
    // its field.
    if (v > cap) {
        ok_ = false;
        return 0;
    }
    off_ += 2;
    return v;
}

uint32_t VWireReader::BE32(uint32_t cap) {
    if (!take(4))
        return 0;
    const uint32_t v = vwire_Get32(p_ + off_);
    if (v > cap) {
        ok_ = false;
        return 0;
    }
    off_ += 4;
    return v;
}

uint32_t VWireReader::BE(int width) {
    if (width < 1 || width > 4) {
        ok_ = false;
        return 0;
    }
    if (!take(static_cast<size_t>(width)))
        return 0;
    uint32_t v = 0;
    // Each byte pushes the earlier ones up: width 3 over 01 02 03 gives 0x010203.
    for (int i = 0; i < width; ++i)
        v = (v << 8) | p_[off_ + static_cast<size_t>(i)];
    off_ += static_cast<size_t>(width);
    return v;
}

const unsigned char* VWireReader::Bytes(size_t n) {
    if (!take(n))
        return nullptr;
    static const unsigned char kNone = 0;
    // A null span has size 0, so only n == 0 gets here with it; kNone lends an address so that
    // null keeps meaning failure.
    const unsigned char* q = p_ != nullptr ? p_ + off_ : &kNone;
    off_ += n;
    return q;
}

bool VWireReader::Copy(void* dst, size_t n) {
    const unsigned char* q = Bytes(n);
    if (q == nullptr)
        return false;
    if (n > 0)
        std::memcpy(dst, q, n);
    return true;
}

bool VWireReader::Skip(size_t n) {
    return Bytes(n) != nullptr;
}

std::string VWireReader::Text(size_t n) {
    const unsigned char* q = Bytes(n);
    if (q == nullptr)
        return std::string();
    return std::string(reinterpret_cast<const char*>(q), n);
}

std::string VWireReader::TextZ(size_t max) {
    if (!ok_)
        return std::string();
    const size_t span = left() < max ? left() : max;
    // The NUL must lie inside the span: "abcd" and its NUL fail with max 4 and pass with max 5. An
    // empty span skips memchr, as p_ may then be null.
    const void* nul = span > 0 ? std::memchr(p_ + off_, '\0', span) : nullptr;
    if (nul == nullptr) {
        ok_ = false;
        return std::string();
    }
    const size_t n = static_cast<size_t>(static_cast<const unsigned char*>(nul) - (p_ + off_));
    std::string s(reinterpret_cast<const char*>(p_ + off_), n);
    off_ += n + 1;
    return s;
}

void VWireWriter::U8(uint32_t v) {
    if (unsigned char* q = take(1))
        *q = static_cast<unsigned char>(v);
}

void VWireWriter::BE16(uint32_t v) {
    if (unsigned char* q = take(2))
        vwire_Put16(q, v);
}

void VWireWriter::BE32(uint32_t v) {
    if (unsigned char* q = take(4))
        vwire_Put32(q, v);
}

void VWireWriter::BE(int width, uint32_t v) {
    if (width < 1 || width > 4) {
        ok_ = false;
        return;
    }
    if (unsigned char* q = take(static_cast<size_t>(width))) {
        // Highest byte first, bits above the width dropped: width 2 with 0x12345 shifts by 8, then
        // 0, and stores 23 45.
        for (int i = 0; i < width; ++i)
            q[i] = static_cast<unsigned char>(v >> (8 * (width - 1 - i)));
    }
}

void VWireWriter::Bytes(const void* src, size_t n) {
    if (n > 0 && src == nullptr) {
        ok_ = false;
        return;
    }
    if (unsigned char* q = take(n)) {
        if (n > 0)
            std::memcpy(q, src, n);
    }
}

namespace {
// A failure yields -1 even when some bytes had already moved; that count is not passed on.
ssize_t result(const VWireMoved& m) {
    return m.failed ? -1 : static_cast<ssize_t>(m.done);
}
} // namespace

ssize_t vwire_ReadFull(int fd, void* buf, size_t n) {
    char* p = static_cast<char*>(buf);
    return result(
        vwire_Transfer(n, [fd, p](size_t done, size_t left) { return ::read(fd, p + done, left); }));
}

ssize_t vwire_WriteFull(int fd, const void* buf, size_t n) {
    const char* p = static_cast<const char*>(buf);
    return result(
        vwire_Transfer(n, [fd, p](size_t done, size_t left) { return ::write(fd, p + done, left); }));
}

ssize_t vwire_PreadFull(int fd, void* buf, size_t n, int64_t offset) {
    char* p = static_cast<char*>(buf);
    return result(vwire_Transfer(n, [fd, p, offset](size_t done, size_t left) {
        return ::pread(fd, p + done, left, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    }));
}
