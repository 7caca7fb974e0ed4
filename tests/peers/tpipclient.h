// Test client of the secure transport. It speaks the protocol from its own
// reading of the wire formats, with its cryptography from OpenSSL's
// libcrypto and zlib, so that a mistake shared with the server's own
// primitives cannot pass unseen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tpiptest {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFlagStart = 1;
constexpr uint32_t kFlagEnd = 2;
constexpr uint32_t kFlagError = 4;

// Big-endian helpers for building messages by hand.
void put8(Bytes& b, uint32_t v);
void put16(Bytes& b, uint32_t v);
void put32(Bytes& b, uint32_t v);
void putBytes(Bytes& b, const void* p, size_t n);
void putText(Bytes& b, const std::string& s);

// Independent primitives (OpenSSL / zlib).
Bytes sha1(const Bytes& data);
uint32_t crc32Of(const uint8_t* p, size_t n);
void fixParity(uint8_t* key, size_t n);

// DES key of 1, 2 or 3 parts, encrypting and decrypting single blocks.
class DesKey {
public:
    DesKey() = default;
    bool set(const uint8_t* key, size_t len); // len 8, 16 or 24
    void encrypt(const uint8_t in[8], uint8_t out[8]) const;
    void decrypt(const uint8_t in[8], uint8_t out[8]) const;
    size_t length() const { return len_; }

private:
    size_t len_ = 0;
    unsigned char sched_[3][128] = {};
};

// One DES-CBC parcel body as the transport lays it out: sequence block,
// chained blocks, CRC-32 and pad count.
Bytes desCbcEncrypt(const DesKey& key, uint32_t seq, const Bytes& plain);
// Returns false with a reason when the cipher text does not check out.
bool desCbcDecrypt(const DesKey& key, const Bytes& cipher, Bytes& plain, uint32_t* seq, std::string* why);

// The next key of the SHA-1 chase: blockwise SHA-1 of key block + secret
// block, partial blocks taking the digest's trailing bytes.
Bytes chaseKey(const Bytes& key, const Bytes& secret);

struct Parcel {
    bool encrypted = false;
    uint8_t sid = 0;
    uint32_t flags = 0;
    uint16_t error = 0;
    uint16_t errorFlags = 0;
    Bytes data;
};

class Client {
public:
    // write: all bytes or false. read: up to n bytes; >0 count, 0 end, -1 error.
    using WriteFn = std::function<bool(const uint8_t*, size_t)>;
    using ReadFn = std::function<long(uint8_t*, size_t)>;

    Client(WriteFn w, ReadFn r);
    // Over a connected socket; every read waits at most timeoutMs.
    static Client overFd(int fd, int timeoutMs = 10000);

    // Raw bytes and single parcels (encrypted once a key is active, unless
    // forceClear).
    bool sendRaw(const Bytes& b);
    bool sendParcel(uint8_t sid, uint32_t flags, const Bytes& data, bool forceClear = false);
    bool recvParcel(Parcel& p);

    // Messages of the core service (START ... END), cut into parcels.
    bool sendMessage(uint8_t sid, const Bytes& msg);
    bool recvMessage(uint8_t sid, Bytes& msg);

    static Bytes sessionRequest(const std::string& service, uint32_t coreLo = 1, uint32_t coreHi = 1,
                                uint32_t svcLo = 1, uint32_t svcHi = 1, uint32_t msgVersion = 1);
    // Sends the session request and reads the reply; appServiceId set on success.
    bool openSession(const std::string& service = "[zol]ps_morlant");

    static Bytes keyExchInitRequest(uint8_t minCount, uint8_t maxCount);
    // Whole key exchange; the new key takes over after the type-10 response.
    bool keyExchange(uint8_t minCount, uint8_t maxCount, uint16_t keyLength);
    // The two halves, for tests that stop in between.
    bool keyExchInit(uint8_t minCount, uint8_t maxCount);
    bool keyExchRequest(uint16_t keyLength);

    // Application stream on the service ID of the session.
    bool writeStream(const Bytes& data);
    bool readStream(size_t n, Bytes& out);

    // Puts a session key in force directly (tests that key the server by
    // hand): DES parts = count, chase secret = key as given.
    bool installKey(const Bytes& key, uint8_t count) { return install(key, count); }

    bool keyed() const { return keyed_; }
    const std::string& error() const { return error_; }
    uint8_t appServiceId = 0;
    uint8_t kek[3] = {0, 0, 0};
    Bytes sessionReply;   // last session reply
    Bytes initResponse;   // last type-9 response
    Bytes exchResponse;   // last type-10 response
    Bytes lastSent;       // bytes of the last parcel written
    Bytes sessionKey;     // key as the exchange produced it
    uint8_t keyCount = 0; // negotiated DES parts
    size_t chases = 0;    // key chases done so far

private:
    bool fail(const std::string& why);
    bool readExact(uint8_t* p, size_t n);
    bool install(const Bytes& key, uint8_t count);
    bool chase();

    WriteFn write_;
    ReadFn read_;
    std::string error_;
    bool keyed_ = false;
    DesKey des_;
    Bytes curKey_;
    Bytes secret_;
    uint32_t sendSeq_ = 0;
    uint32_t recvSeq_ = 0;
    bool recvLearned_ = false;
    uint8_t nonce_[20] = {};
};

} // namespace tpiptest
