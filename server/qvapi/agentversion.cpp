/*
 * Scans a file for a marker and formats the text behind it as a sentence, a first word or a
 * parenthesised date. GetVantorelVersion reads overlapping blocks and gives each to search, which
 * calls print_version on the first hit. The file's last bytes get a separate pass, because the
 * block loop leaves the end of each block unsearched.
 */
#include "agentversion.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

const int kBlock = 8192;
// Must exceed the marker plus its separator (9 bytes); the rest is text that a hit near the search
// limit still finds in the same block, at least 120 bytes here.
const int kOverlap = 128;

// The marker is put together at run time so that this program does not carry it.
void build_key(char* key) {
    static const char part1[] = "VeRsIoN";
    static const char part2[] = ":";
    volatile const char* p = part1;
    size_t n = 0;
    while (p[n]) {
        key[n] = p[n];
        ++n;
    }
    p = part2;
    for (size_t i = 0; p[i]; ++i)
        key[n++] = p[i];
    key[n] = '\0';
}

// Prefix test, not equality: at may continue after key. The zero behind the block stops a
// comparison that would run past its end.
bool my_strcmp(const char* at, const char* key) {
    for (; *key; ++at, ++key)
        if (*at != *key)
            return false;
    return true;
}

void put(char* out, int size, const char* text) {
    if (out && size > 0)
        std::snprintf(out, static_cast<size_t>(size), "%s", text);
}

// text: the bytes after the marker and its separator, up to end.
void print_version(char* out, int size, VantorelVersion kind, const char* path, const char* text,
                   const char* end) {
    size_t n = 0;
    while (text + n < end && text[n] && text[n] != '\n')
        ++n;
    std::string_view v(text, n);
    char buf[1024];
    if (kind == VV_FIRSTWORD) {
        size_t b = 0;
        while (b < v.size() && std::isspace(static_cast<unsigned char>(v[b])))
            ++b;
        size_t e = b;
        while (e < v.size() && !std::isspace(static_cast<unsigned char>(v[e])))
            ++e;
        std::string_view w = v.substr(b, e - b);
        // A text starting with the parenthesis has no version word: "4.2 (May 1)" gives "4.2", but
        // "(May 1)" gives an empty string.
        if (!w.empty() && w[0] == '(')
            w = {};
        std::snprintf(buf, sizeof buf, "%.*s", static_cast<int>(w.size()), w.data());
    } else if (kind == VV_DATE) {
        size_t o = v.find('(');
        size_t c = o == std::string_view::npos ? o : v.find(')', o + 1);
        // For "4.2 (May 1)" o is 4 and c is 10, so the five characters "May 1" are copied. Without
        // a closed pair, or with nothing before it, the result is empty, yet the marker still
        // counts as found.
        if (o == std::string_view::npos || o == 0 || c == std::string_view::npos)
            buf[0] = '\0';
        else
            std::snprintf(buf, sizeof buf, "%.*s", static_cast<int>(c - o - 1), v.data() + o + 1);
    } else {
        std::snprintf(buf, sizeof buf, " Module [%s] version is: %.*s", path, static_cast<int>(v.size()),
                      v.data());
    }
    put(out, size, buf);
}

// Looks for the marker at positions i < limit of block (n bytes, terminated).
bool search(const char* block, int n, int limit, const char* key, char* out, int size, VantorelVersion kind,
            const char* path) {
    for (int i = 0; i < limit; ++i) {
        if (block[i] == key[0] && my_strcmp(block + i, key)) {
            const char* text = block + i + 9;
            const char* end = block + n;
            // A marker in the very last 8 bytes puts text one past end; clamping yields an empty
            // version.
            if (text > end)
                text = end;
            print_version(out, size, kind, path, text, end);
            return true;
        }
    }
    return false;
}

} // namespace

int GetVantorelVersion(char* out, int size, VantorelVersion kind, const char* path) {
    char key[16];
    build_key(key);
    if (!path)
        path = "";
    FILE* f = std::fopen(path, "rbe");
    char msg[1200];
    if (!f) {
        std::snprintf(msg, sizeof msg, "Could not open [%s]", path);
        put(out, size, msg);
        return -1;
    }
    static char block[kBlock + 1];
    for (;;) {
        size_t r = std::fread(block, 1, kBlock, f);
        block[r] = '\0';
        // At most one overlap is left, which the tail pass below covers, including files this
        // short from the start.
        if (r <= static_cast<size_t>(kOverlap))
            break;
        int n = static_cast<int>(r);
        if (search(block, n, n - kOverlap, key, out, size, kind, path)) {
            std::fclose(f);
            return 0;
        }
        // Steps back over the unsearched bytes: a full first block tests positions 0 to 8063 and
        // the next one starts at 8064, so no position is skipped.
        if (std::fseek(f, -kOverlap, SEEK_CUR) != 0)
            break;
    }
    // The last bytes of the file, searched at every position.
    long end = 0;
    if (std::fseek(f, 0, SEEK_END) == 0)
        end = std::ftell(f);
    long from = end > kOverlap ? end - kOverlap : 0;
    size_t r = 0;
    // If the size could not be determined, end is negative, r stays 0 and the search finds
    // nothing.
    if (end >= 0 && std::fseek(f, from, SEEK_SET) == 0)
        r = std::fread(block, 1, kOverlap, f);
    block[r] = '\0';
    std::fclose(f);
    if (search(block, static_cast<int>(r), static_cast<int>(r), key, out, size, kind, path))
        return 0;
    std::snprintf(msg, sizeof msg, "%s unknown version, no compilation date.", path);
    put(out, size, msg);
    return -1;
}

// The reason matters only for 'P', where 4 gives 11 and anything else 2; unlisted letters, lower
// case included, give 1.
int GetPassDenyOrWarn(int letter, int reason) {
    switch (letter) {
    case 'A':
        return 0;
    case 'E':
        return 3;
    case 'I':
        return 4;
    case 'O':
        return 5;
    case 'P':
        return reason == 4 ? 11 : 2;
    default:
        return 1;
    }
}
