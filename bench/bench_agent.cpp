// Decoding a large agent reply against libtirpc decoding as many 4-byte
// items from the same buffer; and a reply of mixed values, as a user list
// brings them, against the same items decoded with bare libtirpc calls.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "lngxdr.h"

namespace {

// Two replies are encoded once, each kept in a function-local static, and the benchmarks then time
// repeated decoding of a private copy of those bytes. reply() feeds one pair of benchmarks and
// mixedReply() the other, so both members of a pair walk exactly the same buffer. The order on the
// wire is status, command status, entry count, then the entries; the two builders and the
// hand-written walk in RawMixed must agree on it. Throughput is reported from the buffer size,
// which makes the two figures of a pair directly comparable.
struct Buffer {
    std::vector<char> bytes;
    // The byte length divided by four. XDR pads each item to a multiple of four bytes, so the
    // division leaves no remainder.
    u_int items = 0;
};

// One chunk: 10,000 entries of 20 properties, each with one 32-bit value.
const Buffer& reply() {
    static Buffer b = [] {
        Buffer r;
        // These vectors get their full size here and must not grow later: the entries hold raw
        // pointers into them, and a reallocation would leave those pointers dangling.
        std::vector<Q_ENT> ents(10000);
        std::vector<std::vector<tagENTDAT>> props(ents.size(), std::vector<tagENTDAT>(20));
        std::vector<uint32_t> values(ents.size() * 20);
        std::vector<void*> slots(values.size());
        std::vector<std::string> names(ents.size()), pnames(20);
        for (int k = 0; k < 20; ++k)
            pnames[static_cast<size_t>(k)] = "PROP" + std::to_string(k);
        for (size_t i = 0; i < ents.size(); ++i) {
            names[i] = "object" + std::to_string(i);
            Q_ENT& e = ents[i];
            e = Q_ENT{};
            std::snprintf(e.szClass, sizeof e.szClass, "USER");
            e.pOName = &names[i][0];
            for (size_t k = 0; k < 20; ++k) {
                // Values are laid out entry by entry: entry 3, property 4 uses index 3 * 20 + 4 =
                // 64.
                size_t v = i * 20 + k;
                values[v] = static_cast<uint32_t>(v);
                slots[v] = &values[v];
                tagENTDAT& d = props[i][k];
                d = tagENTDAT{};
                d.pName = &pnames[k][0];
                d.cPType = 9;
                d.usElemSize = 4;
                d.nPVQty = 1;
                // The value list is an array of nPVQty pointers, so with one value the address of
                // a single slot serves as the whole list.
                d.pPVList = &slots[v];
            }
            e.nProps = 20;
            e.pProps = props[i].data();
        }
        Q_INFO qi{};
        qi.size = static_cast<uint32_t>(ents.size());
        qi.pEnt = ents.data();
        // A memory stream cannot grow, so the buffer starts with an upper bound: 64 MiB leaves
        // about 6,700 bytes for each of the 10,000 entries.
        r.bytes.resize(64u << 20);
        XDR x;
        int marker;
        lng_xdrmem_create(&x, r.bytes.data(), static_cast<u_int>(r.bytes.size()), XDR_ENCODE, &marker);
        int status = 0;
        CMD_STAT st{};
        u_int n = qi.size;
        xdr_status(&x, &status);
        xdr_CMD_STAT(&x, &st);
        xdr_u_int(&x, &n);
        for (Q_ENT& e : ents)
            xdr_Q_ENT(&x, &e);
        // Cut the buffer to what was written, so that the decoders get the exact reply length and
        // the throughput does not count unused space.
        r.bytes.resize(xdr_getpos(&x));
        r.items = static_cast<u_int>(r.bytes.size() / 4);
        return r;
    }();
    return b;
}

// Times decoding and freeing together, since both are inside the loop.
void BM_DecodeQueryReply(benchmark::State& state) {
    const Buffer& b = reply();
    std::vector<char> buf = b.bytes;
    for (auto _ : state) {
        // The decoder gets the addresses of all these variables, so each iteration starts with
        // fresh ones and no state carries over from the previous reply.
        CMD_STAT st{};
        Q_INFO qi{};
        int status = 0, pos = 0;
        char* p = buf.data();
        int len = static_cast<int>(buf.size());
        int rc = lng_StatUnpack(&pos, &p, &len, &st, &status, &qi);
        benchmark::DoNotOptimize(rc);
        // The whole reply is passed as one chunk, so anything but 0 is a failure here, including
        // the code that asks for more chunks.
        if (rc != 0 || qi.size != 10000)
            state.SkipWithError("decode failed");
        lng_StatFree(&pos, nullptr, nullptr, &st, nullptr, &qi);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buf.size()));
}
BENCHMARK(BM_DecodeQueryReply)->Unit(benchmark::kMillisecond);

// Reads the buffer as plain unsigned items, whatever each one really holds, which gives the cost
// of the bare item calls over the same bytes.
void BM_XdrRawU32(benchmark::State& state) {
    const Buffer& b = reply();
    std::vector<char> buf = b.bytes;
    for (auto _ : state) {
        XDR x;
        xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_DECODE);
        u_int v = 0, sum = 0;
        // The item count times four is the buffer size, so the loop ends exactly at the end of the
        // stream.
        for (u_int i = 0; i < b.items; ++i) {
            xdr_u_int(&x, &v);
            sum += v;
        }
        // Using the sum keeps the compiler from dropping the reads.
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buf.size()));
}
BENCHMARK(BM_XdrRawU32)->Unit(benchmark::kMillisecond);

// A reply of 2,000 user entries, each as a user list reads it: four texts
// (home, shell, gecos, primary group), two unsigned values (id, group id),
// an access list of two entries and the connections to three groups.
constexpr size_t kMixedUsers = 2000;

const std::vector<char>& mixedReply() {
    static std::vector<char> bytes = [] {
        // Everything one entry points to lives in its User: the slot arrays hold addresses of
        // fields in the same object, so a User must not be moved or copied once filled.
        struct User {
            std::string name, texts[4];
            uint32_t words[2];
            ExACL acl[2];
            ExGconn gconn[3];
            void *textSlots[4][1], *wordSlots[2][1], *aclSlots[2], *gconnSlots[3];
            tagENTDAT props[8];
        };
        static const char* const kTextNames[4] = {"home", "shell", "gecos", "pgrp"};
        static const char* const kWordNames[2] = {"id", "gid"};
        static char kAclName[] = "ACL", kGconnName[] = "GROUPS", kUser[] = "USER", kAdmin[] = "admin";
        static char kGroups[3][8] = {"staff", "users", "audit"};
        std::vector<User> users(kMixedUsers);
        std::vector<Q_ENT> ents(kMixedUsers);
        for (size_t i = 0; i < kMixedUsers; ++i) {
            User& u = users[i];
            u.name = "user" + std::to_string(i);
            u.texts[0] = "/home/" + u.name;
            u.texts[1] = "/bin/sh";
            u.texts[2] = "User number " + std::to_string(i);
            u.texts[3] = "users";
            // Properties 0 to 3 are the texts, 4 and 5 the numbers, 6 the access list and 7 the
            // group connections.
            for (int k = 0; k < 4; ++k) {
                u.textSlots[k][0] = &u.texts[k][0];
                tagENTDAT& d = u.props[k];
                d = tagENTDAT{};
                // The cast only satisfies the field's type. The names are string literals, so
                // nothing may write through this pointer.
                d.pName = const_cast<char*>(kTextNames[k]);
                d.cPType = 0;
                d.nPVQty = 1;
                d.pPVList = u.textSlots[k];
            }
            u.words[0] = static_cast<uint32_t>(1000 + i);
            u.words[1] = 100;
            for (int k = 0; k < 2; ++k) {
                u.wordSlots[k][0] = &u.words[k];
                tagENTDAT& d = u.props[4 + k];
                d = tagENTDAT{};
                d.pName = const_cast<char*>(kWordNames[k]);
                d.cPType = 9;
                d.usElemSize = 4;
                d.nPVQty = 1;
                d.pPVList = u.wordSlots[k];
            }
            for (int k = 0; k < 2; ++k) {
                // The first access entry names admin and the second the user itself, so the second
                // text differs from user to user.
                u.acl[k] = ExACL{static_cast<uint32_t>(k), 0x1F, kUser, k == 0 ? kAdmin : &u.name[0]};
                u.aclSlots[k] = &u.acl[k];
            }
            for (int k = 0; k < 3; ++k) {
                // The field order here is what RawMixed::Prop reads for type 6: two unsigned
                // values, a signed one, a short and two texts.
                u.gconn[k] = ExGconn{static_cast<uint32_t>(k), 7, 0, 1, kGroups[k], kAdmin};
                u.gconnSlots[k] = &u.gconn[k];
            }
            tagENTDAT& acl = u.props[6];
            acl = tagENTDAT{};
            acl.pName = kAclName;
            acl.cPType = 10;
            acl.nPVQty = 2;
            acl.pPVList = u.aclSlots;
            tagENTDAT& gc = u.props[7];
            gc = tagENTDAT{};
            gc.pName = kGconnName;
            gc.cPType = 6;
            gc.nPVQty = 3;
            gc.pPVList = u.gconnSlots;
            Q_ENT& e = ents[i];
            e = Q_ENT{};
            std::snprintf(e.szClass, sizeof e.szClass, "USER");
            e.pOName = &u.name[0];
            e.nProps = 8;
            e.pProps = u.props;
        }
        // Again an upper bound for a fixed stream: 16 MiB gives each of the 2,000 users about
        // 8,300 bytes.
        std::vector<char> r(16u << 20);
        XDR x;
        int marker;
        lng_xdrmem_create(&x, r.data(), static_cast<u_int>(r.size()), XDR_ENCODE, &marker);
        int status = 0;
        CMD_STAT st{};
        u_int n = static_cast<u_int>(ents.size());
        xdr_status(&x, &status);
        xdr_CMD_STAT(&x, &st);
        xdr_u_int(&x, &n);
        for (Q_ENT& e : ents)
            xdr_Q_ENT(&x, &e);
        r.resize(xdr_getpos(&x));
        return r;
    }();
    return bytes;
}

void BM_DecodeMixedReply(benchmark::State& state) {
    std::vector<char> buf = mixedReply();
    for (auto _ : state) {
        CMD_STAT st{};
        Q_INFO qi{};
        int status = 0, pos = 0;
        char* p = buf.data();
        int len = static_cast<int>(buf.size());
        int rc = lng_StatUnpack(&pos, &p, &len, &st, &status, &qi);
        benchmark::DoNotOptimize(rc);
        if (rc != 0 || qi.size != kMixedUsers)
            state.SkipWithError("decode failed");
        lng_StatFree(&pos, nullptr, nullptr, &st, nullptr, &qi);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buf.size()));
}
BENCHMARK(BM_DecodeMixedReply)->Unit(benchmark::kMillisecond);

// The bare calls for the same items, into stack buffers: no records, no
// allocation, no checks beyond libtirpc's own. A fixed text is its characters
// one 4-byte item each, taken in one step as the decoder does.
struct RawMixed {
    // The caller must set this up for decoding before calling any method; each method then reads
    // on from where the last one stopped.
    XDR x;
    char text[512];
    // Takes in something from each value read, so that the reads have a result the benchmark can
    // use.
    uint64_t sum = 0;

    // Because p is not null, libtirpc decodes into text instead of allocating. The limit of 511
    // leaves room for the terminating null, and a longer string fails. The comma expression ends
    // in true so that a zero sum is not taken for a failure.
    bool Str() {
        char* p = text;
        return xdr_string(&x, &p, sizeof text - 1) && (sum += static_cast<unsigned char>(text[0]), true);
    }
    // A text that may be absent is preceded by a flag. This walk expects each one to be present
    // and fails on a nonzero flag.
    bool SafeStr() {
        int absent = 0;
        return xdr_int(&x, &absent) && absent == 0 && Str();
    }
    // Steps over 4 * n bytes at once and gets null if the stream cannot supply them. Only the
    // first word is added, without byte-order conversion, as the sum has no meaning of its own. n
    // must be at least 1.
    bool Fixed(u_int n) {
        int32_t* w = XDR_INLINE(&x, static_cast<int>(4 * n));
        if (!w)
            return false;
        sum += static_cast<uint32_t>(w[0]);
        return true;
    }
    bool U32() {
        u_int v = 0;
        return xdr_u_int(&x, &v) && (sum += v, true);
    }
    bool I32() {
        int v = 0;
        return xdr_int(&x, &v) && (sum += static_cast<uint32_t>(v), true);
    }
    // XDR carries a short in a full 4-byte item, so this advances as far as U32 does.
    bool U16() {
        u_short v = 0;
        return xdr_u_short(&x, &v) && (sum += v, true);
    }
    // Reads the property header, then n values whose layout depends on the type, then one closing
    // number. For "id" that is 8 bytes of name, 12 for three numbers, 12 for three single bytes, 4
    // for the count, 4 for the value and 4 at the end: 44 bytes.
    bool Prop() {
        u_char type = 0, b1 = 0, b2 = 0;
        u_int n = 0;
        if (!Str() || !U16() || !U32() || !U16() || !xdr_u_char(&x, &type) || !xdr_u_char(&x, &b1) ||
            !xdr_u_char(&x, &b2) || !xdr_u_int(&x, &n))
            return false;
        for (u_int i = 0; i < n; ++i) {
            bool ok = false;
            switch (type) {
            case 0:
                ok = SafeStr();
                break;
            case 9:
                ok = U32();
                break;
            case 10:
                ok = U32() && U32() && SafeStr() && SafeStr();
                break;
            case 6:
                ok = U32() && U32() && I32() && U16() && SafeStr() && SafeStr();
                break;
            default:
                // The size of a value of another type is not known, so the walk cannot step over
                // it and has to stop.
                return false;
            }
            if (!ok)
                return false;
        }
        return U32();
    }
    // The calls must follow the wire order exactly, since the stream carries no field names or
    // offsets to recover by.
    bool Entry() {
        u_int props = 0;
        if (!U32() || !Fixed(LNG_CLASS_LEN) || !I32() || !Fixed(LNG_TEXT_LEN) || !SafeStr() ||
            !xdr_u_int(&x, &props))
            return false;
        for (u_int i = 0; i < props; ++i)
            if (!Prop())
                return false;
        return true;
    }
};

void BM_XdrRawMixed(benchmark::State& state) {
    std::vector<char> buf = mixedReply();
    for (auto _ : state) {
        RawMixed r;
        xdrmem_create(&r.x, buf.data(), static_cast<u_int>(buf.size()), XDR_DECODE);
        u_int n = 0, errs = 0;
        // The second signed value and the count after it are the command status. The count must be
        // zero because no items are read for it here.
        bool ok = r.I32() && r.I32() && xdr_u_int(&r.x, &errs) && errs == 0 && xdr_u_int(&r.x, &n) &&
                  n == kMixedUsers;
        for (u_int i = 0; ok && i < n; ++i)
            ok = r.Entry();
        // Ending exactly at the buffer's end shows that the walk consumed the whole reply and did
        // not lose its place.
        if (!ok || xdr_getpos(&r.x) != buf.size())
            state.SkipWithError("raw walk failed");
        benchmark::DoNotOptimize(r.sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buf.size()));
}
BENCHMARK(BM_XdrRawMixed)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
