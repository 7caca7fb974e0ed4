// Test writer of the product's audit log and message file, written from
// their format tables (not from the readers): a log file is a 64-byte header
// and records of a 20-byte header {data size, time, word, kind, result
// letter} followed by run-length coded data; a message file is a 72-byte
// header whose word at 68 points at the section table. All words are 32-bit
// in the host's byte order.
//
//     auditpeer::Log log;
//     log.Add(1000, 1, 'P', auditpeer::Login("joe", "tty1", 0, 3, 100, "/bin/login"));
//     log.Write(path);
#ifndef VESK_TEST_AUDITWRITER_H
#define VESK_TEST_AUDITWRITER_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace auditpeer {

using Bytes = std::vector<uint8_t>;

// Run-length coding: runs of 4 or more equal bytes (at most 254 per escape),
// and every 0xFF, become {0xFF, n, byte}.
Bytes RleCode(const Bytes& in);

// A data part under construction: texts and words at fixed offsets; the
// part grows to hold what is put.
struct Data {
    Bytes b;
    Data& text(size_t off, const std::string& s, bool nul = true);
    Data& i32(size_t off, int32_t v);
    Data& raw(size_t off, const Bytes& v);
    Data& size(size_t n);
};

// The kinds' data layouts.
Bytes Login(const std::string& user, const std::string& terminal, int32_t reason, int32_t stage, int32_t uid,
            const std::string& program);
Bytes Resource(const std::string& user, const std::string& cls, const std::string& res, int32_t reason,
               int32_t stage, uint32_t access, int32_t uid, const std::string& program,
               const std::string& terminal);
Bytes Watchdog(const std::string& cls, const std::string& file, int32_t stage, int32_t reason);
Bytes Inet(const uint8_t addr[4], int32_t family, int32_t port, const std::string& program, int32_t stage,
           int32_t reason);
Bytes Admin(const std::string& cls, const std::string& obj, const std::string& admin, int32_t reason,
            int32_t stage, const std::string& terminal, const std::string& command);
Bytes Down(const std::string& user, const std::string& daemon, int32_t stage);
Bytes Start(const std::string& daemon);
Bytes UserTrace(const std::string& user, int32_t msg, int32_t stage, int32_t loginUid, int32_t effUid,
                int32_t realUid);
// Prefixes of the collected (20 bytes, source address at 4-7) and the
// notification (32 bytes) kinds.
Bytes Collected(const uint8_t addr[4], const Bytes& data);
Bytes Notify(const Bytes& data);

struct Record {
    uint32_t size; // stored size as written in the header
    int32_t time;
    uint32_t word;
    int32_t kind;
    int32_t letter;
    Bytes stored; // the bytes after the header
};

class Log {
public:
    // A record whose data is run-length coded.
    Log& Add(int32_t time, int32_t kind, int32_t letter, const Bytes& data);
    // A record stored as given, with the size word as given.
    Log& AddRaw(uint32_t size, int32_t time, int32_t kind, int32_t letter, const Bytes& stored);
    Bytes Image(int32_t fileType = 7) const;
    void Write(const std::string& path, int32_t fileType = 7) const;
    // File offset of record i.
    int64_t Offset(size_t i) const;
    std::vector<Record> records;
};

Bytes FileHeader(int32_t fileType);

// A message file: sections by number, each a map of message number to text.
using Sections = std::map<int32_t, std::map<int32_t, std::string>>;
Bytes MessageFile(const Sections& sections);
void WriteFile(const std::string& path, const Bytes& b);

} // namespace auditpeer

#endif
