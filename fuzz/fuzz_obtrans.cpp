// Fuzz target: arbitrary bytes into the object-stream reader, with the
// transport registry of every linked protocol class. Each object read is
// written back through a writing stream.
#include "PCommand.h"
#include "obstream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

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
    int Write(unsigned char*, int n) override {
        total += static_cast<size_t>(n);
        return n;
    }
    size_t total = 0;
};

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
        delete obj;
    }
    return 0;
}
