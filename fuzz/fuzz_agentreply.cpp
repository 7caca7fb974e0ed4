// Fuzz target of the agent reply decoder: the input is a sequence of chunks,
// each a 2-byte big-endian length and that many bytes, decoded one after
// the other as the transaction does; then the free pass. The whole input is
// also decoded as a command message (the agent side).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "lngxdr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CMD_STAT st{};
    Q_INFO qi{};
    int status = 0, pos = 0;
    size_t off = 0;
    while (off + 2 <= size) {
        size_t n = (static_cast<size_t>(data[off]) << 8) | data[off + 1];
        off += 2;
        if (n > size - off)
            n = size - off;
        std::vector<char> chunk(data + off, data + off + n);
        off += n;
        char dummy = 0;
        char* p = chunk.empty() ? &dummy : chunk.data();
        int len = static_cast<int>(chunk.size());
        int before = pos;
        int rc = lng_StatUnpack(&pos, &p, &len, &st, &status, &qi);
        if (rc != LNG_MORE || (before != 0 && pos == before))
            break;
    }
    lng_StatFree(&pos, nullptr, nullptr, &st, nullptr, &qi);

    std::vector<char> whole(data, data + size);
    CLI_PARSE_TREE tree{};
    lng_CPTUnpack(whole.empty() ? nullptr : whole.data(), static_cast<int>(whole.size()), &tree);
    lng_CPTFree(nullptr, 0, &tree);
    return 0;
}
