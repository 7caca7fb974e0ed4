// Wire bytes: one bounded reader and one writer for the big-endian fields of
// every binary format the server parses or builds (parcels, core messages,
// method data, controller frames, agent frames), and full transfers over
// descriptors.
//
// VWireReader walks a span of bytes with an offset and a sticky error: the
// first read that runs past the end (or finds a value above its cap, or a
// text without its NUL) marks the reader failed, reads nothing and leaves the
// offset where it was; every read after that returns 0 / null / "" at once.
// A parser therefore reads all its fields in a row and tests ok() once, at the
// point where it must decide:
//
//     // header: u8 id, u16 length (at most 1018), then length bytes
//     VWireReader r(buf, got);
//     unsigned id = r.U8();
//     uint16_t n = r.BE16(1018);
//     const unsigned char* body = r.Bytes(n);
//     if (!r.ok()) return refuse("short or oversized header");
//     // here body points at n bytes inside buf; r.left() is what follows
//
// The reader never owns or copies the span; pointers from Bytes() live as
// long as it. Widths and caps are in bytes / values as the format states.
//
// VWireWriter is the same over a caller's buffer of fixed room: a put that
// does not fit writes nothing and marks the writer failed; size() is what was
// written.
//
//     unsigned char hdr[16];
//     VWireWriter w(hdr, sizeof hdr);
//     w.Bytes("TPPa", 4);
//     w.BE16(rest);
//     w.U8(sid);
//     w.U8(0);
//     w.BE32(flags);
//     if (!w.ok()) ...;  // w.size() == 12
//
// vwire_Get16 / vwire_Get32 / vwire_Put16 / vwire_Put32 read and write one
// field at a fixed place that the caller has already bounded (a block of a
// cipher, a header read whole).
//
// Full transfers: vwire_Transfer(n, step) calls step(done, left) until n
// bytes are moved, step reports the end of the stream (0) or a failure (-1
// with errno); a failure with EINTR is tried again. vwire_ReadFull,
// vwire_WriteFull and vwire_PreadFull are it over read(2), write(2) and
// pread(2): the count moved (below n only when the file or stream ended
// first), or -1 with errno on a failure.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

inline uint16_t vwire_Get16(const unsigned char* p) {
    return static_cast<uint16_t>((static_cast<unsigned>(p[0]) << 8) | p[1]);
}
inline uint32_t vwire_Get32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline void vwire_Put16(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}
inline void vwire_Put32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

class VWireReader {
public:
    VWireReader(const void* data, size_t size)
        : p_(static_cast<const unsigned char*>(data)), size_(data != nullptr ? size : 0) {}

    bool ok() const { return ok_; }
    size_t offset() const { return off_; }
    size_t left() const { return size_ - off_; }
    bool AtEnd() const { return off_ == size_; }
    // Marks the reader failed, as a read past the end does.
    void Fail() { ok_ = false; }

    uint8_t U8();
    // A big-endian field whose value may not exceed cap.
    uint16_t BE16(uint16_t cap = 0xFFFF);
    uint32_t BE32(uint32_t cap = 0xFFFFFFFFu);
    // A big-endian field of 1 to 4 bytes.
    uint32_t BE(int width);
    // n bytes in place; null when fewer are left (an empty, non-null pointer
    // for n == 0 on a good reader).
    const unsigned char* Bytes(size_t n);
    bool Copy(void* dst, size_t n);
    bool Skip(size_t n);
    // A counted text of n bytes (any byte value kept).
    std::string Text(size_t n);
    // A text ended by a NUL within the next max bytes (NUL included); the NUL
    // is consumed, not returned.
    std::string TextZ(size_t max);

private:
    bool take(size_t n) {
        if (!ok_ || n > size_ - off_) {
            ok_ = false;
            return false;
        }
        return true;
    }

    const unsigned char* p_;
    size_t size_;
    size_t off_ = 0;
    bool ok_ = true;
};

class VWireWriter {
public:
    VWireWriter(void* buffer, size_t room)
        : p_(static_cast<unsigned char*>(buffer)), room_(buffer != nullptr ? room : 0) {}

    bool ok() const { return ok_; }
    size_t size() const { return off_; }
    void Fail() { ok_ = false; }

    void U8(uint32_t v);
    void BE16(uint32_t v);
    void BE32(uint32_t v);
    // The low `width` bytes (1 to 4) of v, big-endian.
    void BE(int width, uint32_t v);
    void Bytes(const void* src, size_t n);

private:
    unsigned char* take(size_t n) {
        if (!ok_ || n > room_ - off_) {
            ok_ = false;
            return nullptr;
        }
        unsigned char* q = p_ + off_;
        off_ += n;
        return q;
    }

    unsigned char* p_;
    size_t room_;
    size_t off_ = 0;
    bool ok_ = true;
};

// What a transfer did: the bytes moved, and why it stopped short (neither
// flag when all n were moved).
struct VWireMoved {
    size_t done = 0;
    bool ended = false;  // the step reported the end of the stream
    bool failed = false; // the step failed; errno is the step's
};

template <typename Step> VWireMoved vwire_Transfer(size_t n, Step step) {
    VWireMoved m;
    while (m.done < n) {
        ssize_t k = step(m.done, n - m.done);
        if (k < 0) {
            if (errno == EINTR)
                continue;
            m.failed = true;
            break;
        }
        if (k == 0) {
            m.ended = true;
            break;
        }
        m.done += static_cast<size_t>(k);
    }
    return m;
}

ssize_t vwire_ReadFull(int fd, void* buf, size_t n);
ssize_t vwire_WriteFull(int fd, const void* buf, size_t n);
ssize_t vwire_PreadFull(int fd, void* buf, size_t n, int64_t offset);
