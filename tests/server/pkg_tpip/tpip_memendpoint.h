// In-memory transport endpoint for the tests: the server side reads what the
// test (or the test client) has queued and writes into a byte vector.
#pragma once

#include <cstring>
#include <vector>

#include "TPIPendpoint.h"
#include "tpipclient.h"

class MemEndpoint : public TPIPbEndpoint {
public:
    std::vector<uint8_t> in; // bytes the server will read
    size_t inPos = 0;
    std::vector<uint8_t> out; // bytes the server wrote
    size_t outPos = 0;        // how far the client has read them
    int rawWrites = 0;
    int failWritesAfter = -1;   // fail the raw write with this index (0 = first)
    std::vector<int> moreHints; // tpeMoreFollows as each raw write found it

    int tpeRawRead(void* buffer, const int length) override {
        if (length <= 0)
            return 0;
        size_t avail = in.size() - inPos;
        size_t n = avail < static_cast<size_t>(length) ? avail : static_cast<size_t>(length);
        if (n > 0)
            std::memcpy(buffer, in.data() + inPos, n);
        inPos += n;
        return static_cast<int>(n);
    }
    int tpeRawWrite(const void* buffer, const int length) override {
        moreHints.push_back(tpeMoreFollows);
        if (failWritesAfter >= 0 && rawWrites >= failWritesAfter) {
            tpErrCode = TPIPerrCode::NETWORK;
            return -1;
        }
        ++rawWrites;
        const uint8_t* p = static_cast<const uint8_t*>(buffer);
        out.insert(out.end(), p, p + length);
        return length;
    }
    int tpeReplaceEndpoint(const unsigned char*, unsigned int) override { return 0; }

    void feed(const std::vector<uint8_t>& b) { in.insert(in.end(), b.begin(), b.end()); }
    std::vector<uint8_t> unread() const {
        return std::vector<uint8_t>(out.begin() + static_cast<long>(outPos), out.end());
    }

    // A test client whose writes land in `in` and whose reads take from `out`.
    tpiptest::Client client() {
        return tpiptest::Client(
            [this](const uint8_t* p, size_t n) {
                in.insert(in.end(), p, p + n);
                return true;
            },
            [this](uint8_t* p, size_t n) -> long {
                size_t avail = out.size() - outPos;
                if (avail == 0)
                    return 0;
                size_t k = avail < n ? avail : n;
                std::memcpy(p, out.data() + outPos, k);
                outPos += k;
                return static_cast<long>(k);
            });
    }
};

// A clear parcel built by hand: "TPPa", rest length, service ID, 0, flags, data.
inline std::vector<uint8_t> clearParcel(uint8_t sid, uint32_t flags, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> b;
    tpiptest::putText(b, "TPPa");
    tpiptest::put16(b, static_cast<uint32_t>(6 + data.size()));
    tpiptest::put8(b, sid);
    tpiptest::put8(b, 0);
    tpiptest::put32(b, flags);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}
