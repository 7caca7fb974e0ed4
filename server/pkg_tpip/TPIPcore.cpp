// The core service's conversation: the session request that opens a
// connection, and the key exchange that the client may start at any time.
#include <cstring>
#include <string>
#include <vector>

#include "TPIPendpoint.h"
#include "TPIPmessage.h"
#include "TPIPparcel.h"
#include "vwire.h"

namespace {
// Versions of the core protocol that this side speaks.
constexpr unsigned int kCoreLow = 1;
constexpr unsigned int kCoreHigh = 1;

// The highest version of the peer's range [lo, hi] that also lies in
// [ownLo, ownHi]; 0 when there is none.
unsigned int pickVersion(unsigned int lo, unsigned int hi, unsigned int ownLo, unsigned int ownHi) {
    // v is the lower of the two upper limits, the best version both sides could share, and it must
    // still reach both lower limits. With own limits 1 to 1, a peer range of 1 to 3 gives 1, while
    // 2 to 3 gives v = 1, which is below 2, so the answer is 0.
    unsigned int v = hi < ownHi ? hi : ownHi;
    if (v < lo || v < ownLo || lo > hi)
        return 0;
    return v;
}

// A received core message as one run of bytes, read with a bounded reader from its
// start. It holds key-exchange data: the copy is wiped when it goes.
class CoreBytes {
public:
    // A message is a chain of blocks, and in each one only the first used bytes hold data. Joining
    // them lets a field that straddles two blocks be read in one piece.
    explicit CoreBytes(const TPIPmessage& msg) {
        for (const TPIPmessage::tpmBlock* b = msg.tpmFirst(); b != nullptr; b = b->next)
            bytes_.insert(bytes_.end(), b->data, b->data + b->used);
    }
    // Copying is barred so that the bytes have a single owner, whose destructor wipes them.
    CoreBytes(const CoreBytes&) = delete;
    CoreBytes& operator=(const CoreBytes&) = delete;
    ~CoreBytes() {
        if (!bytes_.empty())
            explicit_bzero(bytes_.data(), bytes_.size());
    }
    // The reader gets a pointer into bytes_, so this object must stay alive for as long as the
    // reader is used.
    VWireReader Reader() const { return VWireReader(bytes_.data(), bytes_.size()); }

private:
    std::vector<unsigned char> bytes_;
};

// Reads the type and code bytes at a message's start; false (the message
// is too short) when the reader cannot give them.
bool readTypeCode(VWireReader& r, uint32_t* type, uint32_t* code) {
    *type = r.U8();
    *code = r.U8();
    return r.ok();
}

// Starts a reply of the given type (code 1) in msg, which needs all three
// methods chosen (negotiated); 0 with *err set when it cannot start.
int startReply(TPIPmessage* msg, uint32_t type, bool negotiated, TPIPerrCode* err) {
    // The reset drops the request that msg still holds, so it must have been decoded before.
    // tpeCoreSwitch ensures this by calling decode on the left and encode on the right of a ||.
    msg->tpmReset();
    if (!msg->tpmPutUInt(1, type) || !msg->tpmPutUInt(1, 1)) {
        *err = msg->tpErrCode;
        return 0;
    }
    // Type and code are already in msg here, so after a return of 0 it holds only the start of a
    // reply and must not be sent.
    if (!negotiated) {
        *err = TPIPerrCode::ORDER;
        return 0;
    }
    return 1;
}
} // namespace

// Builds type 1, the code, then text and data, each behind a two-byte length; a null text or data
// goes out with length 0. Failures are logged and returned as 0, but the endpoint's tpErrCode is
// not set here, so tpeCoreWaitForSession sets it itself.
int TPIPbEndpoint::tpeCoreSendSessError(unsigned char code, const char* text, const unsigned char* data,
                                        unsigned int dataLength) {
    TPIP_DEBUG("Send Core Service session request error " << unsigned{code});
    size_t tlen = text != nullptr ? std::strlen(text) : 0;
    // Both lengths travel in two bytes, so longer input is cut and not refused: a text of 70000
    // bytes goes out as its first 65535.
    if (tlen > 0xFFFF)
        tlen = 0xFFFF;
    if (data == nullptr)
        dataLength = 0;
    if (dataLength > 0xFFFF)
        dataLength = 0xFFFF;
    TPIPmessage msg;
    if (!msg.tpmPutUInt(1, 1) || !msg.tpmPutUInt(1, code) ||
        !msg.tpmPutUInt(2, static_cast<uint32_t>(tlen)) ||
        !msg.tpmPutByte(text, static_cast<uint32_t>(tlen)) || !msg.tpmPutUInt(2, dataLength) ||
        !msg.tpmPutByte(data, dataLength)) {
        TPIP_DEBUG("...can't build error message");
        return 0;
    }
    if (!tpeCoreService.tpsSendMessage(&msg)) {
        TPIP_DEBUG("...can't send error");
        return 0;
    }
    return 1;
}

// Sends just type and code, without the counted text and data of a session error. It too reports
// failure by 0 alone and does not set tpErrCode.
int TPIPbEndpoint::tpeCoreSendError(unsigned char type, unsigned char code) {
    TPIP_DEBUG("Send Core Service error " << unsigned{code});
    TPIPmessage msg;
    if (!msg.tpmPutUInt(1, type) || !msg.tpmPutUInt(1, code)) {
        TPIP_DEBUG("...can't build error message");
        return 0;
    }
    if (!tpeCoreService.tpsSendMessage(&msg)) {
        TPIP_DEBUG("...can't send error");
        return 0;
    }
    return 1;
}

// Takes one request and either refuses it or enables the service for it. Name and version ranges
// are judged only after the last field has been read, so a request cut off after a wrong name is
// refused with 11 and not with 7. A null service or a failed receive returns 0 without any reply.
int TPIPbEndpoint::tpeCoreWaitForSession(TPIPservice* service) {
    TPIP_DEBUG("Wait for Session request...");
    if (service == nullptr) {
        tpErrCode = TPIPerrCode::PARAM;
        return 0;
    }
    TPIPmessage msg;
    if (!tpeCoreService.tpsReceiveMessage(&msg)) {
        tpErrCode = tpeCoreService.tpErrCode;
        return 0;
    }
    // The result of the send is ignored, as the session is refused either way. tpErrCode is set
    // afterwards and gives the reason for the refusal. The peer sees only the sent byte, while
    // code is for the local caller.
    auto refuse = [this](unsigned char sent, TPIPerrCode code) {
        tpeCoreSendSessError(sent, nullptr, nullptr, 0);
        tpErrCode = code;
        return 0;
    };

    // Every field is read in a row; the reader stops at the first one that
    // runs past the message, and each check below names what was missing.
    CoreBytes bytes(msg);
    VWireReader r = bytes.Reader();
    const uint32_t type = r.U8();
    const uint32_t code = r.U8();
    const uint32_t ver = r.BE16();
    // One test serves the three reads before it: a message of three bytes has type and code but
    // only half of the version, and is refused with 11.
    if (!r.ok()) {
        TPIP_DEBUG("...bad req " << type << " resp " << code << " or ver " << ver);
        return refuse(11, TPIPerrCode::CORRUPT);
    }
    TPIP_DEBUG("...req " << type << ", resp " << code << ", msg ver " << ver);
    if (type != 1 || code != 0)
        return refuse(8, TPIPerrCode::ORDER);
    // Only message version 1 gets through, and the peer is told on which side it missed: 0 is
    // answered with 3, and 2 or more with 4.
    if (ver == 0)
        return refuse(3, TPIPerrCode::UNSUP);
    if (ver > 1)
        return refuse(4, TPIPerrCode::UNSUP);

    const uint32_t coreLo = r.BE16();
    const uint32_t coreHi = r.BE16();
    const uint32_t nameLen = r.U8();
    if (!r.ok()) {
        TPIP_DEBUG("...no core service ver and/or name size?");
        return refuse(11, TPIPerrCode::CORRUPT);
    }
    TPIP_DEBUG("...req core ver range " << coreLo << "/" << coreHi);
    const std::string name = r.Text(nameLen);
    if (!r.ok()) {
        TPIP_DEBUG("...no " << nameLen << " byte name?");
        return refuse(11, TPIPerrCode::CORRUPT);
    }
    TPIP_DEBUG("...req svc \"" << name.c_str() << "\"");
    const uint32_t svcLo = r.BE16();
    const uint32_t svcHi = r.BE16();
    if (!r.ok()) {
        TPIP_DEBUG("...no service versions?");
        return refuse(11, TPIPerrCode::CORRUPT);
    }
    TPIP_DEBUG("...req svc ver range " << svcLo << "/" << svcHi);
    const uint32_t addrSize = r.BE16();
    if (!r.ok()) {
        TPIP_DEBUG("...no remote addr size?");
        return refuse(11, TPIPerrCode::CORRUPT);
    }
    if (addrSize != 0) {
        TPIP_DEBUG("...non-0 remote addr size not supported");
        return refuse(7, TPIPerrCode::UNSUP);
    }
    // The name on the wire has no terminator; an embedded NUL must not let a
    // shorter name pass as equal.
    if (name.size() != std::strlen(service->tpsName) ||
        std::memcmp(name.data(), service->tpsName, name.size()) != 0) {
        TPIP_DEBUG("...'" << name.c_str() << "' not service '" << service->tpsName);
        return refuse(7, TPIPerrCode::UNSUP);
    }
    unsigned int coreVer = pickVersion(coreLo, coreHi, kCoreLow, kCoreHigh);
    if (coreVer == 0) {
        TPIP_DEBUG("...can't support core ver between " << coreLo << " and " << coreHi);
        return refuse(7, TPIPerrCode::UNSUP);
    }
    unsigned int svcVer = pickVersion(svcLo, svcHi, service->tpsLowVersion, service->tpsHighVersion);
    if (svcVer == 0) {
        TPIP_DEBUG("...can't support service ver between " << svcLo << " and " << svcHi);
        return refuse(7, TPIPerrCode::UNSUP);
    }

    // The ID is drawn only after the last check that can refuse the request, so a refused request
    // uses none. It must come before the reply, which carries it.
    service->tpsServiceID = TPIPprocess::tppAddServiceID();
    service->tpsEnabledVersion = static_cast<uint16_t>(svcVer);
    service->tpsEndpointP = this;
    TPIP_DEBUG("...enabled as new service ID " << service->tpsServiceID << ", version " << svcVer);

    // msg can be reused because the fields read from it are separate copies. The reply has 11
    // bytes: type, code, two for the core version, one for the service ID, two for the service
    // version, and two zero fields of two bytes.
    msg.tpmReset();
    if (!msg.tpmPutUInt(1, 1) || !msg.tpmPutUInt(1, 1) || !msg.tpmPutUInt(2, coreVer) ||
        !msg.tpmPutUInt(1, service->tpsServiceID & 0xFFu) || !msg.tpmPutUInt(2, svcVer) ||
        !msg.tpmPutUInt(2, 0) || !msg.tpmPutUInt(2, 0)) {
        TPIP_DEBUG("...can't create message?");
        TPIPerrCode c = msg.tpErrCode;
        tpeCoreSendSessError(2, nullptr, nullptr, 0);
        tpErrCode = c;
        return 0;
    }
    if (!tpeCoreService.tpsSendMessage(&msg)) {
        tpErrCode = tpeCoreService.tpErrCode;
        return 0;
    }
    return 1;
}

// Only the core service takes parcels this way; one with another service ID is refused with
// SERVICEID and not passed on.
int TPIPbEndpoint::tpeOOB(TPIPparcel* parcel) {
    TPIP_DEBUG("Endpoint rcv OOB parcel");
    if (parcel->pclServiceID == tpeCoreService.tpsServiceID) {
        if (!tpeCoreService.tpsOOB(parcel)) {
            tpErrCode = tpeCoreService.tpErrCode;
            return 0;
        }
        return 1;
    }
    tpErrCode = TPIPerrCode::SERVICEID;
    return 0;
}

// Answers the key exchange in two rounds. Type 9 chooses the methods, and type 10 takes the
// client's key data and puts the new key into use. Each round reads msg and then overwrites it
// with the reply. tpeExchangeStarted links the rounds: a failure in decoding, encoding or sending
// clears it, and the client must begin again with type 9.
int TPIPbEndpoint::tpeCoreSwitch(TPIPservice* service, TPIPmessage* msg) {
    TPIP_DEBUG("Core Service async switch");
    if (service == nullptr || service->tpsServiceID != 1) {
        tpErrCode = TPIPerrCode::SERVICEID;
        return 0;
    }
    uint32_t type = 0, code = 0;
    {
        // The inner block ends the life of this copy, and so wipes it, before msg is decoded again
        // and turned into the reply.
        CoreBytes bytes(*msg);
        VWireReader r = bytes.Reader();
        if (!readTypeCode(r, &type, &code)) {
            tpErrCode = TPIPerrCode::EOM;
            return 0;
        }
    }
    TPIP_DEBUG("...msg req " << type);
    if (code != 0) {
        tpErrCode = TPIPerrCode::CORRUPT;
        return 0;
    }
    if (type == 9) {
        tpeExchangeStarted = 1;
        // Clones left from an exchange that never finished are deleted here. The active pair is
        // left alone until a type 10 succeeds.
        delete tpePendingEncryptP;
        delete tpePendingChaseP;
        tpePendingEncryptP = nullptr;
        tpePendingChaseP = nullptr;
        if (!tpeDecodeKeyExchInitReq(msg) || !tpeEncodeKeyExchInitResp(msg)) {
            tpeExchangeStarted = 0;
            return 0;
        }
        if (!tpeCoreService.tpsSendMessage(msg)) {
            tpeExchangeStarted = 0;
            tpErrCode = tpeCoreService.tpErrCode;
            return 0;
        }
        return 1;
    }
    if (type == 10) {
        if (tpeExchangeStarted == 0) {
            tpErrCode = TPIPerrCode::ORDER;
            return 0;
        }
        if (!tpeDecodeKeyExchReq(msg) || !tpeEncodeKeyExchResp(msg)) {
            tpeExchangeStarted = 0;
            return 0;
        }
        if (!tpeCoreService.tpsSendMessage(msg)) {
            tpeExchangeStarted = 0;
            tpErrCode = tpeCoreService.tpErrCode;
            return 0;
        }
        // The new pair takes over only after the reply has been sent, so a failed send leaves the
        // active pair as it was. The pending pointers are set to null because the next type 9
        // would otherwise delete objects that are now in use.
        delete tpeActiveEncryptP;
        tpeActiveEncryptP = tpePendingEncryptP;
        tpePendingEncryptP = nullptr;
        delete tpeActiveChaseP;
        tpeActiveChaseP = tpePendingChaseP;
        tpePendingChaseP = nullptr;
        TPIP_DEBUG("...end-to-end encryption may now be used");
        return 1;
    }
    tpErrCode = TPIPerrCode::CORRUPT;
    return 0;
}

// Picks one method for each family, with the client's order as the preference: the first entry
// that yields a method and whose data that method accepts wins. If the first of two encryptions
// has an ID without a method and 5 bytes of data, those 5 are skipped and the second is tried.
int TPIPbEndpoint::tpeDecodeKeyExchInitReq(TPIPmessage* msg) {
    TPIP_DEBUG("Decode Key Exchange Init Request...");
    CoreBytes bytes(*msg);
    VWireReader r = bytes.Reader();
    uint32_t type = 0, code = 0;
    if (!readTypeCode(r, &type, &code)) {
        tpErrCode = TPIPerrCode::EOM;
        return 0;
    }
    if (type != 9 || code != 0) {
        tpErrCode = TPIPerrCode::ORDER;
        return 0;
    }
    // This must come before the loop, where a method left from an earlier request would count as
    // already chosen.
    tpeDropNegotiated();

    // Three families (exchanges, encryptions, chases), each a count and that
    // many entries of method ID, data length and data.
    static const char* const kFamilies[3] = {" exchanges", " encryptions", " chases"};
    std::vector<unsigned char> data;
    for (int family = 0; family < 3; ++family) {
        const uint32_t count = r.U8();
        if (!r.ok()) {
            tpErrCode = TPIPerrCode::EOM;
            return 0;
        }
        TPIP_DEBUG("..." << count << kFamilies[family]);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t id = r.BE16();
            const uint32_t len = r.BE16();
            if (!r.ok()) {
                tpErrCode = TPIPerrCode::EOM;
                return 0;
            }
            bool chosen = (family == 0 && tpeExchangeP != nullptr) ||
                          (family == 1 && tpeEncryptP != nullptr) || (family == 2 && tpeChaseP != nullptr);
            TPIPbExchangeMethod* xm = nullptr;
            TPIPbEncryptMethod* em = nullptr;
            TPIPbChaseMethod* cm = nullptr;
            if (!chosen) {
                unsigned short mid = static_cast<unsigned short>(id);
                if (family == 0)
                    xm = tpeNewFindXMethod(mid);
                if (family == 1)
                    em = tpeNewFindEMethod(mid);
                if (family == 2)
                    cm = tpeNewFindCMethod(mid);
            }
            // All three pointers are null for an unknown ID and also when the family already has
            // its method. The data must still be passed over, as the next entry starts behind it.
            if (xm == nullptr && em == nullptr && cm == nullptr) {
                if (!r.Skip(len)) {
                    tpErrCode = TPIPerrCode::EOM;
                    return 0;
                }
                continue;
            }
            // One byte is the minimum so that data() is not null for an entry without data; the
            // method is still told the true length of 0.
            data.assign(len > 0 ? len : 1, 0);
            if (!r.Copy(data.data(), len)) {
                tpErrCode = TPIPerrCode::EOM;
                // The endpoint does not hold the method yet, so it has to be deleted here. Two of
                // the three pointers are null, and deleting null does nothing.
                delete xm;
                delete em;
                delete cm;
                return 0;
            }
            unsigned short ulen = static_cast<unsigned short>(len);
            // A method that accepts its data passes to the endpoint. One that refuses is deleted
            // and the next entry gets its turn, so a refusal is not an error by itself.
            if (xm != nullptr) {
                if (xm->tpxmFromInitReq(data.data(), ulen))
                    tpeExchangeP = xm;
                else
                    delete xm;
            } else if (em != nullptr) {
                if (em->tpemFromInitReq(data.data(), ulen))
                    tpeEncryptP = em;
                else
                    delete em;
            } else {
                if (cm->tpcmFromInitReq(data.data(), ulen))
                    tpeChaseP = cm;
                else
                    delete cm;
            }
            // The chases come last, so nothing behind the chosen one is needed. The other families
            // must be read to their end to reach the next count.
            if (family == 2 && tpeChaseP != nullptr)
                break;
        }
    }
    if (tpeExchangeP == nullptr || tpeEncryptP == nullptr || tpeChaseP == nullptr) {
        tpErrCode = TPIPerrCode::UNSUP;
        return 0;
    }
    return 1;
}

// Collects the data of all three methods before writing any of it. Nothing here frees that data:
// the DES cipher, for one, hands out its own tpemInitDataP. In the same call that cipher creates
// its key object, without which tpemSetKey would fail on the clone made in tpeEncodeKeyExchResp.
int TPIPbEndpoint::tpeEncodeKeyExchInitResp(TPIPmessage* msg) {
    TPIP_DEBUG("Encode Key Exchange Init Response...");
    if (!startReply(msg, 9, tpeExchangeP != nullptr && tpeEncryptP != nullptr && tpeChaseP != nullptr,
                    &tpErrCode))
        return 0;
    unsigned char* xd = nullptr;
    unsigned char* ed = nullptr;
    unsigned char* cd = nullptr;
    unsigned short xl = 0, el = 0, cl = 0;
    if (!tpeExchangeP->tpxmForInitResp(&xd, &xl)) {
        tpErrCode = tpeExchangeP->tpErrCode;
        return 0;
    }
    if (!tpeEncryptP->tpemForInitResp(&ed, &el)) {
        tpErrCode = tpeEncryptP->tpErrCode;
        return 0;
    }
    if (!tpeChaseP->tpcmForInitResp(&cd, &cl)) {
        tpErrCode = tpeChaseP->tpErrCode;
        return 0;
    }
    if (!msg->tpmPutUInt(2, tpeExchangeP->tpxmID) || !msg->tpmPutUInt(2, xl) || !msg->tpmPutByte(xd, xl) ||
        !msg->tpmPutUInt(2, tpeEncryptP->tpemID) || !msg->tpmPutUInt(2, el) || !msg->tpmPutByte(ed, el) ||
        !msg->tpmPutUInt(2, tpeChaseP->tpcmID) || !msg->tpmPutUInt(2, cl) || !msg->tpmPutByte(cd, cl)) {
        tpErrCode = msg->tpErrCode;
        return 0;
    }
    return 1;
}

int TPIPbEndpoint::tpeDecodeKeyExchReq(TPIPmessage* msg) {
    TPIP_DEBUG("Decode Key Exchange Request...");
    CoreBytes bytes(*msg);
    VWireReader r = bytes.Reader();
    uint32_t type = 0, code = 0;
    if (!readTypeCode(r, &type, &code)) {
        tpErrCode = TPIPerrCode::EOM;
        return 0;
    }
    if (type != 10 || code != 0 || tpeExchangeP == nullptr) {
        tpErrCode = TPIPerrCode::ORDER;
        return 0;
    }
    const uint32_t len = r.BE16();
    std::vector<unsigned char> data(len > 0 ? len : 1, 0);
    if (!r.Copy(data.data(), len)) {
        tpErrCode = TPIPerrCode::EOM;
        return 0;
    }
    int ok = tpeExchangeP->tpxmFromExchangeReq(data.data(), static_cast<unsigned short>(len));
    // Wiped before the result is looked at, so that success and failure both leave no key data in
    // the buffer.
    explicit_bzero(data.data(), data.size());
    if (!ok) {
        tpErrCode = tpeExchangeP->tpErrCode;
        return 0;
    }
    return 1;
}

// Gets the reply data and the key from the exchange method and builds the pending pair. The
// negotiated methods serve as patterns: the key goes into clones of them, which stay out of use
// until tpeCoreSwitch swaps them in.
int TPIPbEndpoint::tpeEncodeKeyExchResp(TPIPmessage* msg) {
    TPIP_DEBUG("Encode Key Exchange Response...");
    if (!startReply(msg, 10, tpeExchangeP != nullptr && tpeEncryptP != nullptr && tpeChaseP != nullptr,
                    &tpErrCode))
        return 0;
    // The key length the client asked for must suit the negotiated cipher;
    // refuse it before any key material is drawn.
    if (tpeExchangeP->tpxmKeyLength != tpeEncryptP->tpemKeySize()) {
        TPIP_DEBUG("...a " << tpeExchangeP->tpxmKeyLength << "-byte key does not suit the cipher");
        tpErrCode = TPIPerrCode::UNSUP;
        return 0;
    }
    TPIP_DEBUG("...getting data from method");
    unsigned char* data = nullptr;
    unsigned short len = 0;
    if (!tpeExchangeP->tpxmForExchangeResp(&data, &len)) {
        tpErrCode = tpeExchangeP->tpErrCode;
        return 0;
    }
    if (!msg->tpmPutUInt(2, len) || !msg->tpmPutByte(data, len)) {
        tpErrCode = msg->tpErrCode;
        return 0;
    }
    void* key = nullptr;
    unsigned int keyLen = 0;
    if (!tpeExchangeP->tpxmGetKey(&key, &keyLen)) {
        tpErrCode = tpeExchangeP->tpErrCode;
        return 0;
    }
    TPIP_DEBUG("...setting a " << keyLen << "-byte key");
    delete tpePendingEncryptP;
    tpePendingEncryptP = tpeEncryptP->tpemClone();
    if (!tpePendingEncryptP->tpemSetKey(key, keyLen)) {
        tpErrCode = tpePendingEncryptP->tpErrCode;
        delete tpePendingEncryptP;
        tpePendingEncryptP = nullptr;
        return 0;
    }
    TPIP_DEBUG("...preset the chase method");
    delete tpePendingChaseP;
    tpePendingChaseP = tpeChaseP->tpcmClone();
    // If this fails, the pending cipher stays but is not used: tpeCoreSwitch returns before the
    // swap, and the next type 9 deletes it.
    if (!tpePendingChaseP->tpcmPreset(key, keyLen)) {
        tpErrCode = tpePendingChaseP->tpErrCode;
        delete tpePendingChaseP;
        tpePendingChaseP = nullptr;
        return 0;
    }
    // This comes last because key was obtained from tpeExchangeP, and both uses of it must be over
    // before that method is dropped.
    tpeDropNegotiated();
    return 1;
}
