// Fuzz target: arbitrary bytes into the object-stream reader, with the
// transport registry of every linked protocol class. Each object read is
// written back, read again from what was written and written once more:
// both writes must give the same bytes (a class that reads what it did not
// write, or writes what it cannot read, stops the run).
#include "PCommand.h"
#include "obstream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

class FuzzIn : public PTransportStream {
public:
    FuzzIn(const uint8_t* d, size_t n) : PTransportStream(1), data(d), size(n) {}
    int Read(unsigned char* buf, int n) override {
        // Small, varying chunks exercise the refill paths.
        size_t k = size - pos;
        size_t chunk = 1 + (pos * 7 + 3) % 61;
        if (k > chunk)
            k = chunk;
        if (k > static_cast<size_t>(n))
            k = static_cast<size_t>(n);
        std::memcpy(buf, data + pos, k);
        pos += k;
        return static_cast<int>(k);
    }
    int Write(unsigned char*, int) override { return 0; }

private:
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
};

class FuzzOut : public PTransportStream {
public:
    FuzzOut() : PTransportStream(0) {}
    int Read(unsigned char*, int) override { return 0; }
    int Write(unsigned char* buf, int n) override {
        bytes.insert(bytes.end(), buf, buf + n);
        return n;
    }
    std::vector<unsigned char> bytes;
};

// The object on a fresh writing stream (ids from 0); false when the writer
// refuses it (a failed check).
bool writeAlone(PIdentifiedObject* obj, std::vector<unsigned char>& out) {
    FuzzOut w;
    try {
        w << obj;
        w.FlushOutput();
    } catch (PAnswer* a) {
        delete a;
        return false;
    } catch (PTransportException&) {
        return false;
    }
    out.swap(w.bytes);
    return true;
}

// Read, write, read, write: the two writes must agree.
void checkRoundTrip(PIdentifiedObject* obj) {
    std::vector<unsigned char> first;
    if (!writeAlone(obj, first))
        return;
    FuzzIn again(first.data(), first.size());
    again.SetReadLimits(64 * 1024, 1024 * 1024, 64);
    // Narrower integer items on the second pass may raise the memory ratio
    // of the same object: only the byte caps apply here.
    again.SetMemoryLimit(1 << 20, size_t(1) << 30);
    PIdentifiedObject* copy = nullptr;
    try {
        again >> copy;
    } catch (...) {
        __builtin_trap(); // what the writer wrote does not read back
    }
    std::vector<unsigned char> second;
    bool ok = writeAlone(copy, second);
    delete copy;
    if (!ok || first != second)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzIn in(data, size);
    in.SetReadLimits(64 * 1024, 1024 * 1024, 64);
    FuzzOut out;
    for (int i = 0; i < 64; ++i) {
        PIdentifiedObject* obj = nullptr;
        try {
            in >> obj;
        } catch (PTransportException& e) {
            if (e.fatal)
                break;
            continue;
        } catch (PAnswer* a) {
            delete a; // a failed check while reading
            break;
        }
        try {
            out << obj;
        } catch (PAnswer* a) {
            delete a;
            out.ResetStream();
        } catch (PTransportException&) {
        }
        out.bytes.clear();
        checkRoundTrip(obj);
        delete obj;
    }
    return 0;
}
