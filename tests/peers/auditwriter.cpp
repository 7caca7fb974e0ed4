/*
 * Builds byte images of an audit log and of a message file, in memory or on disk. The per-kind
 * builders lay out one record's plain data at fixed offsets through Data, which grows its buffer
 * with zeros as fields are set. Log::Add run-length codes such a block and queues it as a record;
 * Image then joins the file header and the queued records in the order they were added.
 * Log::Offset repeats Image's size arithmetic, so the two must change together. MessageFile is
 * independent of the log and shares only the word helpers.
 */
#include "auditwriter.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace auditpeer {

namespace {
// Grows the buffer when the word would pass its end and never shrinks it; any gap before off is
// filled with zeros.
void put32(Bytes& b, size_t off, uint32_t v) {
    if (b.size() < off + 4)
        b.resize(off + 4);
    std::memcpy(&b[off], &v, 4); // host order, as the log's writer does
}
void append32(Bytes& b, uint32_t v) {
    put32(b, b.size(), v);
}
} // namespace

// Runs of four or more become the three bytes FF, count, value; shorter runs stay as they are,
// since coding them would save nothing. FF itself is coded at any length, because a bare FF would
// read as the start of a triple: a single FF becomes FF 01 FF.
Bytes RleCode(const Bytes& in) {
    Bytes out;
    size_t i = 0;
    while (i < in.size()) {
        uint8_t c = in[i];
        size_t n = 1;
        // The cap keeps the count within one byte and below the FF marker. 300 equal bytes give a
        // run of 254 and then one of 46, six bytes in all.
        while (i + n < in.size() && in[i + n] == c && n < 254)
            ++n;
        if (n >= 4 || c == 0xFF) {
            out.push_back(0xFF);
            out.push_back(static_cast<uint8_t>(n));
            out.push_back(c);
        } else {
            out.insert(out.end(), in.begin() + long(i), in.begin() + long(i + n));
        }
        i += n;
    }
    return out;
}

// The text is not clipped to a field width, so a string that is too long runs into the next field.
// The builders set fields in ascending order, and a later field overwrites such a spill.
Data& Data::text(size_t off, const std::string& s, bool nul) {
    size_t need = off + s.size() + (nul ? 1 : 0);
    if (b.size() < need)
        b.resize(need);
    std::memcpy(&b[off], s.data(), s.size());
    if (nul)
        b[off + s.size()] = 0;
    return *this;
}
Data& Data::i32(size_t off, int32_t v) {
    put32(b, off, static_cast<uint32_t>(v));
    return *this;
}
Data& Data::raw(size_t off, const Bytes& v) {
    if (b.size() < off + v.size())
        b.resize(off + v.size());
    std::memcpy(&b[off], v.data(), v.size());
    return *this;
}
// Sets a minimum length only: a longer buffer is left uncut.
Data& Data::size(size_t n) {
    if (b.size() < n)
        b.resize(n);
    return *this;
}

// Login: user 256 at 0, terminal 256 at 256, reason 512, stage 516, uid 520,
// program text from 524.
Bytes Login(const std::string& user, const std::string& terminal, int32_t reason, int32_t stage, int32_t uid,
            const std::string& program) {
    Data d;
    // Reserving the fixed part first keeps it at full length, with zeros in whatever the texts
    // leave unused; the program text then extends the block past 524.
    d.size(524)
        .text(0, user)
        .text(256, terminal)
        .i32(512, reason)
        .i32(516, stage)
        .i32(520, uid)
        .text(524, program);
    return d.b;
}

// Resource: user, class, resource 256 each, reason 768, stage 772, access
// 776, uid 780, program 256 at 784, terminal text from 1040.
Bytes Resource(const std::string& user, const std::string& cls, const std::string& res, int32_t reason,
               int32_t stage, uint32_t access, int32_t uid, const std::string& program,
               const std::string& terminal) {
    Data d;
    d.size(1040).text(0, user).text(256, cls).text(512, res).i32(768, reason).i32(772, stage);
    d.i32(776, static_cast<int32_t>(access)).i32(780, uid).text(784, program).text(1040, terminal);
    return d.b;
}

// Watchdog: class 17 at 0, file 259 at 17, stage 276, reason 280.
Bytes Watchdog(const std::string& cls, const std::string& file, int32_t stage, int32_t reason) {
    Data d;
    d.size(284).text(0, cls).text(17, file).i32(276, stage).i32(280, reason);
    return d.b;
}

// Network: address 4 bytes at 0 (network order), family 20, port 24,
// program 256 at 32, stage 288, reason 292.
Bytes Inet(const uint8_t addr[4], int32_t family, int32_t port, const std::string& program, int32_t stage,
           int32_t reason) {
    Data d;
    // The address goes in byte by byte, keeping the caller's order, while family and port are
    // written as host-order words. Bytes 4 to 19 stay zero.
    d.size(296).raw(0, Bytes(addr, addr + 4)).i32(20, family).i32(24, port).text(32, program);
    d.i32(288, stage).i32(292, reason);
    return d.b;
}

// Administration: class 20 at 0, object 256 at 20, administrator 256 at
// 276, reason 532, stage 536, terminal 30 at 540, command text from 570.
Bytes Admin(const std::string& cls, const std::string& obj, const std::string& admin, int32_t reason,
            int32_t stage, const std::string& terminal, const std::string& command) {
    Data d;
    d.size(570)
        .text(0, cls)
        .text(20, obj)
        .text(276, admin)
        .i32(532, reason)
        .i32(536, stage)
        .text(540, terminal);
    d.text(570, command);
    return d.b;
}

// Shutdown: user 256 at 0, daemon 32 at 256, stage 288.
Bytes Down(const std::string& user, const std::string& daemon, int32_t stage) {
    Data d;
    d.size(292).text(0, user).text(256, daemon).i32(288, stage);
    return d.b;
}

Bytes Start(const std::string& daemon) {
    Data d;
    // There is no fixed part here, so the block's length follows from the name alone.
    d.text(0, daemon);
    return d.b;
}

// User trace: user 512 at 0, message 512, stage 516, login uid 520,
// effective 524, real 528, arguments from 532.
Bytes UserTrace(const std::string& user, int32_t msg, int32_t stage, int32_t loginUid, int32_t effUid,
                int32_t realUid) {
    Data d;
    d.size(532)
        .text(0, user)
        .i32(512, msg)
        .i32(516, stage)
        .i32(520, loginUid)
        .i32(524, effUid)
        .i32(528, realUid);
    return d.b;
}

// Puts a 20-byte prefix before the data, zero except for the address in bytes 4 to 7.
Bytes Collected(const uint8_t addr[4], const Bytes& data) {
    Bytes b(20, 0);
    std::memcpy(&b[4], addr, 4);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes Notify(const Bytes& data) {
    Bytes b(32, 'n');
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// The size field holds the coded length, not the length of data: ten equal bytes are recorded as
// size 3.
Log& Log::Add(int32_t time, int32_t kind, int32_t letter, const Bytes& data) {
    Bytes coded = RleCode(data);
    records.push_back(Record{static_cast<uint32_t>(coded.size()), time, 0x5A5A5A5Au, kind, letter, coded});
    return *this;
}

// Takes size as given and stores the bytes uncoded, so a record can claim a length that differs
// from what follows it.
Log& Log::AddRaw(uint32_t size, int32_t time, int32_t kind, int32_t letter, const Bytes& stored) {
    records.push_back(Record{size, time, 0, kind, letter, stored});
    return *this;
}

Bytes FileHeader(int32_t fileType) {
    Bytes h(64, 0);
    const char logo[] = "TEST LOG\x1a";
    // sizeof counts the closing null too, so ten bytes are copied; the rest stays zero up to the
    // three words that end the 64-byte header.
    std::memcpy(h.data(), logo, sizeof logo);
    put32(h, 52, 1);
    put32(h, 56, 0);
    put32(h, 60, static_cast<uint32_t>(fileType));
    return h;
}

Bytes Log::Image(int32_t fileType) const {
    Bytes b = FileHeader(fileType);
    for (const Record& r : records) {
        // Five words make the 20-byte record header that Offset counts on.
        append32(b, r.size);
        append32(b, static_cast<uint32_t>(r.time));
        append32(b, r.word);
        append32(b, static_cast<uint32_t>(r.kind));
        append32(b, static_cast<uint32_t>(r.letter));
        b.insert(b.end(), r.stored.begin(), r.stored.end());
    }
    return b;
}

// Counts the bytes really stored, not the size field, so it stays right after AddRaw. i may equal
// the number of records, which gives the end of the image; with 10 stored bytes in record 0,
// Offset(1) is 64 + 20 + 10 = 94.
int64_t Log::Offset(size_t i) const {
    int64_t off = 64;
    for (size_t k = 0; k < i; ++k)
        off += 20 + int64_t(records[k].stored.size());
    return off;
}

void Log::Write(const std::string& path, int32_t fileType) const {
    WriteFile(path, Image(fileType));
}

void WriteFile(const std::string& path, const Bytes& b) {
    // Replaces an existing file; a path that cannot be opened throws.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot write " + path);
    if (!b.empty())
        std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

// Layout: 72-byte header (word at 68 = section table), the section table
// {N, N × {section, offset}}, then each section's table {M, M × {message,
// offset}}, then the texts.
Bytes MessageFile(const Sections& sections) {
    Bytes b(72, 0);
    put32(b, 68, 72);
    size_t secTable = 72;
    append32(b, static_cast<uint32_t>(sections.size()));
    // The whole table is reserved before anything follows it, so that b.size() is the true file
    // offset of the next part.
    b.resize(secTable + 4 + 8 * sections.size());
    size_t i = 0;
    for (const auto& s : sections) {
        // Each section's texts directly follow its own table, ahead of the next section's table.
        // With one section holding the one message "Hi", the section table is at 72, the message
        // table at 84, the text at 96, and the file ends at 99.
        size_t msgTable = b.size();
        put32(b, secTable + 4 + 8 * i, static_cast<uint32_t>(s.first));
        put32(b, secTable + 8 + 8 * i, static_cast<uint32_t>(msgTable));
        append32(b, static_cast<uint32_t>(s.second.size()));
        b.resize(msgTable + 4 + 8 * s.second.size());
        size_t k = 0;
        for (const auto& m : s.second) {
            size_t textAt = b.size();
            put32(b, msgTable + 4 + 8 * k, static_cast<uint32_t>(m.first));
            put32(b, msgTable + 8 + 8 * k, static_cast<uint32_t>(textAt));
            b.insert(b.end(), m.second.begin(), m.second.end());
            b.push_back(0);
            ++k;
        }
        ++i;
    }
    return b;
}

} // namespace auditpeer
