/*
 * Speaks the client side of a parcel protocol: a session request, a key exchange, then application
 * data, with DES-CBC, SHA-1 and CRC-32 built on OpenSSL and zlib. Messages and stream data are cut
 * into parcels, which pass through one send and one receive routine that add or strip headers and,
 * once a key is installed, encrypt or decrypt. Both directions share a single working key that is
 * replaced after each encrypted parcel, so client and peer must handle those parcels in the same
 * order. Open the session before using the stream calls, because its reply supplies their service
 * ID.
 */
#include "tpipclient.h"

#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

namespace tpiptest {

// The key schedules live in plain 128-byte rows that are cast to DES_key_schedule, so a larger
// schedule would overrun its row; this stops the build instead.
static_assert(sizeof(DES_key_schedule) <= 128, "schedule room");

void put8(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
}
// High byte first, and bits above the low 16 are dropped silently: 0x0102 gives 01 02, while
// 0x10002 gives 00 02. Callers must keep lengths within 65535.
void put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
void put32(Bytes& b, uint32_t v) {
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}
void putBytes(Bytes& b, const void* p, size_t n) {
    const uint8_t* q = static_cast<const uint8_t*>(p);
    b.insert(b.end(), q, q + n);
}
void putText(Bytes& b, const std::string& s) {
    putBytes(b, s.data(), s.size());
}

// Reads four bytes unconditionally, so the caller checks the length first.
static uint32_t get32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
static uint32_t get16(const uint8_t* p) {
    return (uint32_t{p[0]} << 8) | p[1];
}

Bytes sha1(const Bytes& data) {
    Bytes out(20);
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_sha1(), nullptr);
    return out;
}

uint32_t crc32Of(const uint8_t* p, size_t n) {
    return static_cast<uint32_t>(::crc32(::crc32(0L, Z_NULL, 0), p, static_cast<uInt>(n)));
}

// Gives each byte an odd number of one bits by flipping its lowest bit: 03 becomes 02, 07 stays.
// DES ignores that bit, but the chase hashes the whole key byte, so skipping this step would
// change the following keys.
void fixParity(uint8_t* key, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (__builtin_popcount(key[i]) % 2 == 0)
            key[i] ^= 1;
    }
}

bool DesKey::set(const uint8_t* key, size_t len) {
    // Any other length is refused before the object is touched, so an earlier key stays usable.
    if (len != 8 && len != 16 && len != 24)
        return false;
    len_ = len;
    for (size_t i = 0; i < 3; ++i) {
        // Picks the 8-byte part for each schedule: 0,0,0 for 8 bytes, 0,1,0 for 16 and 0,1,2 for
        // 24. A two-part key thus reuses its first part as the third.
        size_t part = len == 8 ? 0 : (len == 16 ? (i == 2 ? 0 : i) : i);
        DES_cblock kb;
        std::memcpy(kb, key + 8 * part, 8);
        DES_set_key_unchecked(&kb, reinterpret_cast<DES_key_schedule*>(sched_[i]));
    }
    return true;
}

// Works through local copies, so in and out may be the same buffer; the CBC code relies on this
// when it encrypts v onto itself.
void DesKey::encrypt(const uint8_t in[8], uint8_t out[8]) const {
    DES_cblock i, o;
    std::memcpy(i, in, 8);
    auto* k = reinterpret_cast<DES_key_schedule*>(const_cast<unsigned char*>(&sched_[0][0]));
    if (len_ == 8) {
        DES_ecb_encrypt(&i, &o, &k[0], DES_ENCRYPT);
    } else {
        DES_ecb3_encrypt(&i, &o, reinterpret_cast<DES_key_schedule*>(const_cast<unsigned char*>(sched_[0])),
                         reinterpret_cast<DES_key_schedule*>(const_cast<unsigned char*>(sched_[1])),
                         reinterpret_cast<DES_key_schedule*>(const_cast<unsigned char*>(sched_[2])),
                         DES_ENCRYPT);
    }
    std::memcpy(out, o, 8);
}

void DesKey::decrypt(const uint8_t in[8], uint8_t out[8]) const {
    DES_cblock i, o;
    std::memcpy(i, in, 8);
    auto* k0 = reinterpret_cast<DES_key_schedule*>(const_cast<unsigned char*>(sched_[0]));
    if (len_ == 8) {
        DES_ecb_encrypt(&i, &o, k0, DES_DECRYPT);
    } else {
        DES_ecb3_encrypt(
            &i, &o, k0, reinterpret_cast<DES_key_schedule*>(const_cast<unsigned char*>(sched_[1])),
            reinterpret_cast<DES_key_schedule*>(const_cast<unsigned char*>(sched_[2])), DES_DECRYPT);
    }
    std::memcpy(out, o, 8);
}

// Output is the clear sequence block, the chained data blocks and a final block ending in CRC and
// pad count. The chain starts from the encrypted sequence block rather than the clear one. For 22
// bytes of plain text the result is 8 + 16 + 8 + 8 = 40 bytes with pad count 10.
Bytes desCbcEncrypt(const DesKey& key, uint32_t seq, const Bytes& plain) {
    Bytes out;
    put32(out, seq);
    put32(out, seq);
    uint8_t v[8];
    key.encrypt(out.data(), v);
    size_t full = plain.size() / 8;
    for (size_t b = 0; b < full; ++b) {
        for (int i = 0; i < 8; ++i)
            v[i] ^= plain[8 * b + i];
        key.encrypt(v, v);
        putBytes(out, v, 8);
    }
    // The CRC covers the clear sequence block as well as the plain text, so a changed sequence
    // number is detected too.
    Bytes crcIn(out.begin(), out.begin() + 8);
    crcIn.insert(crcIn.end(), plain.begin(), plain.end());
    uint32_t crc = crc32Of(crcIn.data(), crcIn.size());
    size_t t = plain.size() % 8;
    uint8_t last[8] = {};
    std::memcpy(last, plain.data() + 8 * full, t);
    unsigned pad = static_cast<unsigned>(8 - t);
    // The CRC and pad count need 5 bytes, so a tail of 4 to 7 bytes leaves no room for them. It
    // goes out zero-filled in its own block and the trailer takes another. A tail of 3 gives pad 5
    // and a tail of 4 gives 4 + 8 = 12, the two extremes the decryptor accepts.
    if (t >= 4) {
        for (int i = 0; i < 8; ++i)
            v[i] ^= last[i];
        key.encrypt(v, v);
        putBytes(out, v, 8);
        pad += 8;
        std::memset(last, 0, 8);
    }
    // At most 3 tail bytes are left in the block here, so positions 3 to 7 are free for the
    // trailer.
    last[3] = static_cast<uint8_t>(crc >> 24);
    last[4] = static_cast<uint8_t>(crc >> 16);
    last[5] = static_cast<uint8_t>(crc >> 8);
    last[6] = static_cast<uint8_t>(crc);
    last[7] = static_cast<uint8_t>(pad);
    for (int i = 0; i < 8; ++i)
        v[i] ^= last[i];
    key.encrypt(v, v);
    putBytes(out, v, 8);
    return out;
}

bool desCbcDecrypt(const DesKey& key, const Bytes& c, Bytes& plain, uint32_t* seq, std::string* why) {
    // 24 bytes is what the smallest parcel yields: a 6-byte inner header fills one zero-padded
    // block, the trailer a second, and the sequence block comes before them.
    if (c.size() < 24 || c.size() % 8 != 0) {
        if (why)
            *why = "cipher length";
        return false;
    }
    *seq = get32(c.data() + 4);
    uint8_t v[8];
    key.encrypt(c.data(), v);
    Bytes blocks;
    for (size_t pos = 8; pos < c.size(); pos += 8) {
        uint8_t p[8];
        key.decrypt(c.data() + pos, p);
        for (int i = 0; i < 8; ++i)
            p[i] ^= v[i];
        // The cipher block just read, not its plain text, is the chain value for the next one.
        std::memcpy(v, c.data() + pos, 8);
        putBytes(blocks, p, 8);
    }
    unsigned pad = blocks.back();
    // Checking against the block total as well keeps the subtraction below from wrapping around.
    if (pad < 5 || pad > 12 || pad > blocks.size()) {
        if (why)
            *why = "pad count " + std::to_string(pad);
        return false;
    }
    // The last 5 bytes of the final block are the CRC and the pad count; the
    // filler before them is zero.
    size_t plainLen = blocks.size() - pad;
    // With 32 decrypted bytes and pad 10, the plain text is 22 bytes and the filler is bytes 22 to
    // 26.
    for (size_t i = plainLen; i < blocks.size() - 5; ++i) {
        if (blocks[i] != 0) {
            if (why)
                *why = "filler byte not zero";
            return false;
        }
    }
    plain.assign(blocks.begin(), blocks.begin() + static_cast<long>(plainLen));
    const uint8_t* fin = blocks.data() + blocks.size() - 8;
    Bytes crcIn(c.begin(), c.begin() + 8);
    crcIn.insert(crcIn.end(), plain.begin(), plain.end());
    if (crc32Of(crcIn.data(), crcIn.size()) != get32(fin + 3)) {
        if (why)
            *why = "CRC";
        return false;
    }
    return true;
}

// The secret must be at least as long as the key, since both are read at the same offsets. A
// 24-byte key takes the full digest for its first 20 bytes, then hashes the last 4 key bytes with
// the last 4 secret bytes and keeps the final 4 digest bytes.
Bytes chaseKey(const Bytes& key, const Bytes& secret) {
    Bytes out(key.size());
    for (size_t off = 0; off < key.size(); off += 20) {
        size_t n = key.size() - off < 20 ? key.size() - off : 20;
        Bytes in(key.begin() + static_cast<long>(off), key.begin() + static_cast<long>(off + n));
        in.insert(in.end(), secret.begin() + static_cast<long>(off),
                  secret.begin() + static_cast<long>(off + n));
        Bytes h = sha1(in);
        std::memcpy(out.data() + off, h.data() + (20 - n), n);
    }
    return out;
}

// Sequence numbers start at a random value; the receiver learns the start from the first encrypted
// parcel.
Client::Client(WriteFn w, ReadFn r) : write_(std::move(w)), read_(std::move(r)) {
    uint8_t s[4];
    RAND_bytes(s, 4);
    sendSeq_ = get32(s);
}

// The socket is only borrowed: nothing here closes it, and it must outlive the client.
Client Client::overFd(int fd, int timeoutMs) {
    auto w = [fd](const uint8_t* p, size_t n) {
        while (n > 0) {
            ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
            if (k < 0 && errno == EINTR)
                continue;
            if (k <= 0)
                return false;
            p += k;
            n -= static_cast<size_t>(k);
        }
        return true;
    };
    // May return fewer bytes than asked for, which readExact() makes up by calling again. The
    // timeout restarts with each call, so a parcel arriving in pieces can take longer in total.
    auto r = [fd, timeoutMs](uint8_t* p, size_t n) -> long {
        struct pollfd pfd = {fd, POLLIN, 0};
        for (;;) {
            int rc = ::poll(&pfd, 1, timeoutMs);
            if (rc < 0 && errno == EINTR)
                continue;
            if (rc <= 0)
                return -1; // timed out
            ssize_t k = ::recv(fd, p, n, 0);
            if (k < 0 && errno == EINTR)
                continue;
            return static_cast<long>(k);
        }
    };
    return Client(w, r);
}

// Returns false so that callers can record the reason and leave in one statement. The text stays
// after later successes, so read it only after a failure.
bool Client::fail(const std::string& why) {
    error_ = why;
    return false;
}

// End of data and errors both give false without setting a reason; the caller supplies one.
bool Client::readExact(uint8_t* p, size_t n) {
    while (n > 0) {
        long k = read_(p, n);
        if (k <= 0)
            return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

bool Client::sendRaw(const Bytes& b) {
    // Stored before writing, so the bytes can be inspected even when the write fails.
    lastSent = b;
    return write_(b.data(), b.size()) || fail("write failed");
}

// The inner header is service ID, a zero byte and 32-bit flags, 6 bytes in all. A forced clear
// parcel uses no sequence number and does not advance the key, so the encrypted exchange continues
// undisturbed around it.
bool Client::sendParcel(uint8_t sid, uint32_t flags, const Bytes& data, bool forceClear) {
    Bytes inner;
    put8(inner, sid);
    put8(inner, 0);
    put32(inner, flags);
    inner.insert(inner.end(), data.begin(), data.end());
    Bytes wire;
    if (keyed_ && !forceClear) {
        Bytes c = desCbcEncrypt(des_, sendSeq_++, inner);
        putText(wire, "TPSa");
        put16(wire, static_cast<uint32_t>(c.size()));
        wire.insert(wire.end(), c.begin(), c.end());
        if (!sendRaw(wire))
            return false;
        // The next encrypted parcel, in either direction, needs the new key, so this follows a
        // successful write only.
        return chase();
    }
    putText(wire, "TPPa");
    put16(wire, static_cast<uint32_t>(inner.size()));
    wire.insert(wire.end(), inner.begin(), inner.end());
    return sendRaw(wire);
}

bool Client::recvParcel(Parcel& p) {
    uint8_t hdr[6];
    if (!readExact(hdr, 6))
        return fail("no parcel header (connection closed or timed out)");
    size_t rest = get16(hdr + 4);
    // A writer puts at most 1018 bytes in a parcel, header included.
    if (rest > 1012)
        return fail("parcel of " + std::to_string(6 + rest) + " bytes");
    Bytes body(rest);
    if (rest > 0 && !readExact(body.data(), rest))
        return fail("short parcel");
    Bytes inner;
    if (std::memcmp(hdr, "TPSa", 4) == 0) {
        if (!keyed_)
            return fail("encrypted parcel before any key");
        // The sender writes its sequence number twice in the clear block.
        if (body.size() >= 8 && std::memcmp(body.data(), body.data() + 4, 4) != 0) {
            return fail("sequence block halves differ");
        }
        uint32_t seq = 0;
        std::string why;
        if (!desCbcDecrypt(des_, body, inner, &seq, &why))
            return fail("decrypt: " + why);
        // The first number after a key is installed is accepted as it is; from then on each must
        // be one higher than the last, wrapping at 32 bits.
        if (recvLearned_ && seq != recvSeq_)
            return fail("sequence");
        recvSeq_ = seq + 1;
        recvLearned_ = true;
        if (!chase())
            return false;
        p.encrypted = true;
    } else if (std::memcmp(hdr, "TPPa", 4) == 0) {
        inner = body;
        p.encrypted = false;
    } else {
        return fail("bad parcel identifier");
    }
    if (inner.size() < 6)
        return fail("short inner header");
    p.sid = inner[0];
    if (inner[1] != 0)
        return fail("inner byte 1 not zero");
    p.flags = get32(inner.data() + 2);
    if ((p.flags & ~(kFlagStart | kFlagEnd | kFlagError)) != 0)
        return fail("undefined flags");
    size_t pos = 6;
    // Error parcels carry two extra 16-bit fields before the data. They still count as received,
    // so callers interested in errors must look at the flags.
    if (p.flags & kFlagError) {
        if (inner.size() < 10)
            return fail("short error fields");
        p.error = static_cast<uint16_t>(get16(inner.data() + 6));
        p.errorFlags = static_cast<uint16_t>(get16(inner.data() + 8));
        pos = 10;
    }
    p.data.assign(inner.begin() + static_cast<long>(pos), inner.end());
    return true;
}

bool Client::sendMessage(uint8_t sid, const Bytes& msg) {
    // Keeps parcels within 1018 bytes. Clear: 1018 - 6 - 6 = 1006. Encrypted: 989 + 6 = 995 bytes
    // become 8 + 992 + 8 = 1008, or 1014 with the header; one byte more would need another block
    // and reach 1022.
    const size_t room = keyed_ ? 989 : 1006;
    size_t off = 0;
    // The body runs at least once, so an empty message still sends one parcel with both START and
    // END. A clear message of 2000 bytes goes as 1006 with START and 994 with END.
    do {
        size_t n = msg.size() - off < room ? msg.size() - off : room;
        uint32_t flags = 0;
        if (off == 0)
            flags |= kFlagStart;
        if (off + n == msg.size())
            flags |= kFlagEnd;
        Bytes chunk(msg.begin() + static_cast<long>(off), msg.begin() + static_cast<long>(off + n));
        if (!sendParcel(sid, flags, chunk))
            return false;
        off += n;
    } while (off < msg.size());
    return true;
}

bool Client::recvMessage(uint8_t sid, Bytes& msg) {
    msg.clear();
    for (bool first = true;; first = false) {
        Parcel p;
        if (!recvParcel(p))
            return false;
        if (p.sid != sid)
            return fail("parcel of service " + std::to_string(p.sid));
        // START must be on the first parcel and on no later one, which catches both a lost
        // beginning and a new message cutting in.
        if (first != ((p.flags & kFlagStart) != 0))
            return fail("START flag out of place");
        msg.insert(msg.end(), p.data.begin(), p.data.end());
        if (p.flags & kFlagEnd)
            return true;
    }
}

Bytes Client::sessionRequest(const std::string& service, uint32_t coreLo, uint32_t coreHi, uint32_t svcLo,
                             uint32_t svcHi, uint32_t msgVersion) {
    Bytes b;
    put8(b, 1);
    put8(b, 0);
    put16(b, msgVersion);
    put16(b, coreLo);
    put16(b, coreHi);
    // The name length has one byte, so names must not exceed 255 characters.
    put8(b, static_cast<uint32_t>(service.size()));
    putText(b, service);
    put16(b, svcLo);
    put16(b, svcHi);
    put16(b, 0);
    return b;
}

bool Client::openSession(const std::string& service) {
    if (!sendMessage(1, sessionRequest(service)))
        return false;
    if (!recvMessage(1, sessionReply))
        return false;
    if (sessionReply.size() < 2 || sessionReply[0] != 1)
        return fail("not a session reply");
    // Tested before the length, so a refusal is reported with its code whatever its size.
    if (sessionReply[1] != 1)
        return fail("session refused with " + std::to_string(sessionReply[1]));
    if (sessionReply.size() != 11)
        return fail("session reply length");
    appServiceId = sessionReply[4];
    return true;
}

Bytes Client::keyExchInitRequest(uint8_t minCount, uint8_t maxCount) {
    Bytes b;
    put8(b, 9);
    put8(b, 0);
    put8(b, 1); // one key-exchange offer: ID 1 with its tag
    put16(b, 1);
    // Counts the bytes that follow in this offer: 1 + 2 + 15 = 18. Changing the tag means changing
    // both lengths.
    put16(b, 18);
    put8(b, 1);
    put16(b, 15);
    putText(b, "[zol]ps_morlant");
    put8(b, 1); // one encryption offer: DES, CBC mode, the key counts
    put16(b, 3);
    put16(b, 4);
    put16(b, 1);
    put8(b, minCount);
    put8(b, maxCount);
    put8(b, 1); // one chase offer: SHA-1 chase, no data
    put16(b, 3);
    put16(b, 0);
    return b;
}

bool Client::keyExchInit(uint8_t minCount, uint8_t maxCount) {
    if (!sendMessage(1, keyExchInitRequest(minCount, maxCount)))
        return false;
    if (!recvMessage(1, initResponse))
        return false;
    const Bytes& r = initResponse;
    // 9 1 | 0001 0000 | 0003 0003 0001 cc | 0003 0000
    if (r.size() != 17 || r[0] != 9 || r[1] != 1 || get16(&r[2]) != 1 || get16(&r[4]) != 0 ||
        get16(&r[6]) != 3 || get16(&r[8]) != 3 || get16(&r[10]) != 1 || get16(&r[13]) != 3 ||
        get16(&r[15]) != 0) {
        return fail("unexpected init response");
    }
    // The one byte the comparison above leaves out. install() later refuses it unless it is 1 to 3
    // and matches the key length.
    keyCount = r[12];
    return true;
}

// Call keyExchInit() first, since the key count it stored is needed to install the key. The
// request's length field, 22, covers the key length and the 20-byte nonce.
bool Client::keyExchRequest(uint16_t keyLength) {
    RAND_bytes(nonce_, 20);
    Bytes b;
    put8(b, 10);
    put8(b, 0);
    put16(b, 22);
    put16(b, keyLength);
    putBytes(b, nonce_, 20);
    if (!sendMessage(1, b))
        return false;
    if (!recvMessage(1, exchResponse))
        return false;
    const Bytes& r = exchResponse;
    if (r.size() < 4 || r[0] != 10 || r[1] != 1)
        return fail("unexpected exchange response");
    size_t len = get16(&r[2]);
    if (r.size() != 4 + len || len < 22)
        return fail("exchange response length");
    const uint8_t* d = r.data() + 4;
    size_t n = get16(d + 20);
    // The data is 20 bytes from the peer, a 16-bit length and the encrypted material, which must
    // consist of whole DES blocks and hold at least the requested key.
    if (len != n + 22 || n % 8 != 0 || n < keyLength)
        return fail("key material length");
    // The key that unwraps the material is the last 8 bytes of SHA-1 over the peer's 20 bytes, our
    // nonce and kek, in that order, with parity adjusted.
    Bytes kekIn(d, d + 20);
    putBytes(kekIn, nonce_, 20);
    putBytes(kekIn, kek, 3);
    Bytes h = sha1(kekIn);
    uint8_t kekKey[8];
    std::memcpy(kekKey, h.data() + 12, 8);
    fixParity(kekKey, 8);
    DesKey kk;
    kk.set(kekKey, 8);
    Bytes material(n);
    for (size_t off = 0; off < n; off += 8)
        kk.decrypt(d + 22 + off, material.data() + off);
    // The key sits at the end of the material: with 24 bytes received and 16 requested, the first
    // 8 are dropped.
    sessionKey.assign(material.end() - keyLength, material.end());
    return install(sessionKey, keyCount);
}

bool Client::keyExchange(uint8_t minCount, uint8_t maxCount, uint16_t keyLength) {
    return keyExchInit(minCount, maxCount) && keyExchRequest(keyLength);
}

bool Client::install(const Bytes& key, uint8_t count) {
    if (key.size() != 8u * count || count < 1 || count > 3)
        return fail("key does not fit");
    curKey_ = key;
    fixParity(curKey_.data(), curKey_.size());
    // The chase secret keeps the bytes as given, without the parity change made to the working
    // key, and stays fixed until the next install.
    secret_ = key;
    des_.set(curKey_.data(), curKey_.size());
    keyed_ = true;
    uint8_t s[4];
    RAND_bytes(s, 4);
    sendSeq_ = get32(s);
    // The peer's numbering starts afresh with a new key, so its next number is learned again.
    recvLearned_ = false;
    return true;
}

bool Client::chase() {
    curKey_ = chaseKey(curKey_, secret_);
    fixParity(curKey_.data(), curKey_.size());
    des_.set(curKey_.data(), curKey_.size());
    ++chases;
    return true;
}

// Stream parcels carry neither START nor END, and empty data sends nothing.
bool Client::writeStream(const Bytes& data) {
    const size_t room = keyed_ ? 989 : 1006;
    for (size_t off = 0; off < data.size(); off += room) {
        size_t n = data.size() - off < room ? data.size() - off : room;
        Bytes chunk(data.begin() + static_cast<long>(off), data.begin() + static_cast<long>(off + n));
        if (!sendParcel(appServiceId, 0, chunk))
            return false;
    }
    return true;
}

// Whole parcels are appended, so out can end up longer than n; the surplus is not held back for
// the next call.
bool Client::readStream(size_t n, Bytes& out) {
    out.clear();
    while (out.size() < n) {
        Parcel p;
        if (!recvParcel(p))
            return false;
        if (p.sid != appServiceId)
            return fail("parcel of service " + std::to_string(p.sid));
        out.insert(out.end(), p.data.begin(), p.data.end());
    }
    return true;
}

} // namespace tpiptest
