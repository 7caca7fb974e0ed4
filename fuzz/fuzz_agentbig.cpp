// Fuzz target of a whole agent transaction with large replies: the input is
// the reply, a sequence of chunks, each a 3-byte big-endian length and that
// many bytes, handed to the agent connection one per receive. Run it with a
// -max_len well above 4 KiB, so that large value lists, long texts and many
// entries reach the decoder's allocation paths and the reply's budget (set
// low here, so that its refusals are reached too).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "AgentComm.h"
#include "AgentLink.h"
#include "DovTree.h"

namespace {
class FuzzLink : public AgentLink {
public:
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t off = 0;
    int Open(const char*, LC_TARGET*, LC_CLIENT_ID*) override { return 0; }
    void Close(LC_TARGET*) override {}
    int Send(LC_TARGET*, const char*, int) override { return 0; }
    int Receive(LC_TARGET*, char** chunk, int* len) override {
        if (off + 3 > size)
            return COMM_E_RECV;
        size_t n = (static_cast<size_t>(data[off]) << 16) | (static_cast<size_t>(data[off + 1]) << 8) |
                   data[off + 2];
        off += 3;
        if (n > size - off)
            n = size - off;
        *chunk = static_cast<char*>(std::malloc(n + 1));
        if (!*chunk)
            return COMM_E_NOMEM;
        if (n > 0)
            std::memcpy(*chunk, data + off, n);
        off += n;
        *len = static_cast<int>(n);
        return 0;
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzLink link;
    static bool installed = false;
    if (!installed) {
        AgentLinkInstall(&link);
        lng_SetReplyLimits(8u << 20, 4096);
        installed = true;
    }
    link.data = data;
    link.size = size;
    link.off = 0;
    TheAgentComm.m_connected = 1;
    DovTree t(0, 0x20, "f USER", "USER", 1, 50);
    t.AddObj("*");
    delete t.Transact();
    return 0;
}
