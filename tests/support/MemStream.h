// In-memory object streams for tests.
//
//   MemInStream in({0x05, 0x00, 'P', ...});   // reading stream over bytes
//   PIdentifiedObject* obj = nullptr; in >> obj;
//   MemOutStream out;                          // writing stream into a vector
//   out << answer;  out.bytes  /  out.writes (size of every Write call)
//
// MemInStream hands out at most `chunk` bytes per Read (0 = as many as asked),
// returns 0 at the end of its bytes, and can be told to fail with TE_CHANNEL.
// MemOutStream can be told to fail its Write calls from the n-th on.
#pragma once

#include "obstream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class MemInStream : public PTransportStream {
public:
    MemInStream() : PTransportStream(1) {}
    explicit MemInStream(std::vector<uint8_t> data, size_t chunkSize = 0)
        : PTransportStream(1), bytes(std::move(data)), chunk(chunkSize) {}

    void Append(const std::vector<uint8_t>& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }
    void Append(const std::string& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }
    size_t Remaining() const { return bytes.size() - pos; }

    int Read(unsigned char* buf, int n) override {
        ++reads;
        if (failWithDetail != 0)
            throw PTransportException(this, TE_CHANNEL, 1, failWithDetail);
        size_t k = std::min(static_cast<size_t>(n), bytes.size() - pos);
        if (chunk > 0)
            k = std::min(k, chunk);
        if (k > 0)
            std::memcpy(buf, bytes.data() + pos, k);
        pos += k;
        return static_cast<int>(k);
    }
    int Write(unsigned char*, int) override { return 0; }

    std::vector<uint8_t> bytes;
    size_t pos = 0;
    size_t chunk = 0;
    int failWithDetail = 0; // non-zero: every Read throws TE_CHANNEL with this detail
    int reads = 0;          // number of Read calls
};

class MemOutStream : public PTransportStream {
public:
    MemOutStream() : PTransportStream(0) {}

    int Read(unsigned char*, int) override { return 0; }
    int Write(unsigned char* buf, int n) override {
        if (failFromWrite >= 0 && static_cast<int>(writes.size()) >= failFromWrite)
            throw PTransportException(this, TE_CHANNEL, 1, 32);
        bytes.insert(bytes.end(), buf, buf + n);
        writes.push_back(static_cast<size_t>(n));
        return n;
    }
    void Clear() {
        bytes.clear();
        writes.clear();
    }

    std::vector<uint8_t> bytes; // everything written so far
    std::vector<size_t> writes; // size of each Write call
    int failFromWrite = -1;     // >= 0: Write number n (0-based) and later throw TE_CHANNEL
};
