// The core service's conversation: the session request that opens a
// connection, and the key exchange that the client may start at any time.
#include <cstring>
#include <string>
#include <vector>

#include "TPIPendpoint.h"
#include "TPIPmessage.h"
#include "TPIPparcel.h"

namespace {
// Versions of the core protocol that this side speaks.
constexpr unsigned int kCoreLow = 1;
constexpr unsigned int kCoreHigh = 1;

// The highest version of the peer's range [lo, hi] that also lies in
// [ownLo, ownHi]; 0 when there is none.
unsigned int pickVersion(unsigned int lo, unsigned int hi, unsigned int ownLo, unsigned int ownHi) {
  unsigned int v = hi < ownHi ? hi : ownHi;
  if (v < lo || v < ownLo || lo > hi) return 0;
  return v;
}

// Reads the type and code bytes at a message's start; 0 when the message
// cannot give them (its tpErrCode says why).
int readTypeCode(TPIPmessage* msg, uint32_t* type, uint32_t* code) {
  int okType = 0, okCode = 0;
  if (!msg->tpmOffset(0)) return 0;
  *type = msg->tpmGetUInt(1, &okType);
  *code = okType ? msg->tpmGetUInt(1, &okCode) : 0;
  return okType && okCode;
}

// Starts a reply of the given type (code 1) in msg, which needs all three
// methods chosen (negotiated); 0 with *err set when it cannot start.
int startReply(TPIPmessage* msg, uint32_t type, bool negotiated, TPIPerrCode* err) {
  msg->tpmReset();
  if (!msg->tpmPutUInt(1, type) || !msg->tpmPutUInt(1, 1)) {
    *err = msg->tpErrCode;
    return 0;
  }
  if (!negotiated) {
    *err = TPIPerrCode::ORDER;
    return 0;
  }
  return 1;
}
}  // namespace

int TPIPbEndpoint::tpeCoreSendSessError(unsigned char code, const char* text,
                                        const unsigned char* data, unsigned int dataLength) {
  TPIP_DEBUG("Send Core Service session request error " << unsigned{code});
  size_t tlen = text != nullptr ? std::strlen(text) : 0;
  if (tlen > 0xFFFF) tlen = 0xFFFF;
  if (data == nullptr) dataLength = 0;
  if (dataLength > 0xFFFF) dataLength = 0xFFFF;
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
  auto refuse = [this](unsigned char sent, TPIPerrCode code) {
    tpeCoreSendSessError(sent, nullptr, nullptr, 0);
    tpErrCode = code;
    return 0;
  };

  int okType = 0, okCode = 0, okVer = 0;
  uint32_t type = msg.tpmGetUInt(1, &okType);
  uint32_t code = okType ? msg.tpmGetUInt(1, &okCode) : 0;
  uint32_t ver = okCode ? msg.tpmGetUInt(2, &okVer) : 0;
  if (!okType || !okCode || !okVer) {
    TPIP_DEBUG("...bad req " << type << " resp " << code << " or ver " << ver);
    return refuse(11, TPIPerrCode::CORRUPT);
  }
  TPIP_DEBUG("...req " << type << ", resp " << code << ", msg ver " << ver);
  if (type != 1 || code != 0) return refuse(8, TPIPerrCode::ORDER);
  if (ver == 0) return refuse(3, TPIPerrCode::UNSUP);
  if (ver > 1) return refuse(4, TPIPerrCode::UNSUP);

  int ok1 = 0, ok2 = 0, ok3 = 0;
  uint32_t coreLo = msg.tpmGetUInt(2, &ok1);
  uint32_t coreHi = ok1 ? msg.tpmGetUInt(2, &ok2) : 0;
  uint32_t nameLen = ok2 ? msg.tpmGetUInt(1, &ok3) : 0;
  if (!ok1 || !ok2 || !ok3) {
    TPIP_DEBUG("...no core service ver and/or name size?");
    return refuse(11, TPIPerrCode::CORRUPT);
  }
  TPIP_DEBUG("...req core ver range " << coreLo << "/" << coreHi);
  char name[256];
  if (!msg.tpmGetByte(name, nameLen)) {
    TPIP_DEBUG("...no " << nameLen << " byte name?");
    return refuse(11, TPIPerrCode::CORRUPT);
  }
  name[nameLen] = '\0';
  TPIP_DEBUG("...req svc \"" << name << "\"");
  uint32_t svcLo = msg.tpmGetUInt(2, &ok1);
  uint32_t svcHi = ok1 ? msg.tpmGetUInt(2, &ok2) : 0;
  if (!ok1 || !ok2) {
    TPIP_DEBUG("...no service versions?");
    return refuse(11, TPIPerrCode::CORRUPT);
  }
  TPIP_DEBUG("...req svc ver range " << svcLo << "/" << svcHi);
  uint32_t addrSize = msg.tpmGetUInt(2, &ok1);
  if (!ok1) {
    TPIP_DEBUG("...no remote addr size?");
    return refuse(11, TPIPerrCode::CORRUPT);
  }
  if (addrSize != 0) {
    TPIP_DEBUG("...non-0 remote addr size not supported");
    return refuse(7, TPIPerrCode::UNSUP);
  }
  // The name on the wire has no terminator; an embedded NUL must not let a
  // shorter name pass as equal.
  if (nameLen != std::strlen(service->tpsName) ||
      std::memcmp(name, service->tpsName, nameLen) != 0) {
    TPIP_DEBUG("...'" << name << "' not service '" << service->tpsName);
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

  service->tpsServiceID = TPIPprocess::tppAddServiceID();
  service->tpsEnabledVersion = static_cast<uint16_t>(svcVer);
  service->tpsEndpointP = this;
  TPIP_DEBUG("...enabled as new service ID " << service->tpsServiceID << ", version " << svcVer);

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

int TPIPbEndpoint::tpeCoreSwitch(TPIPservice* service, TPIPmessage* msg) {
  TPIP_DEBUG("Core Service async switch");
  if (service == nullptr || service->tpsServiceID != 1) {
    tpErrCode = TPIPerrCode::SERVICEID;
    return 0;
  }
  uint32_t type = 0, code = 0;
  if (!readTypeCode(msg, &type, &code)) {
    tpErrCode = msg->tpErrCode;
    return 0;
  }
  TPIP_DEBUG("...msg req " << type);
  if (code != 0) {
    tpErrCode = TPIPerrCode::CORRUPT;
    return 0;
  }
  if (type == 9) {
    tpeExchangeStarted = 1;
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

int TPIPbEndpoint::tpeDecodeKeyExchInitReq(TPIPmessage* msg) {
  TPIP_DEBUG("Decode Key Exchange Init Request...");
  int ok1 = 0, ok2 = 0;
  uint32_t type = 0, code = 0;
  if (!readTypeCode(msg, &type, &code)) {
    tpErrCode = msg->tpErrCode;
    return 0;
  }
  if (type != 9 || code != 0) {
    tpErrCode = TPIPerrCode::ORDER;
    return 0;
  }
  tpeDropNegotiated();

  static const char* const kFamilies[3] = {" exchanges", " encryptions", " chases"};
  std::vector<unsigned char> data;
  for (int family = 0; family < 3; ++family) {
    uint32_t count = msg->tpmGetUInt(1, &ok1);
    if (!ok1) {
      tpErrCode = msg->tpErrCode;
      return 0;
    }
    TPIP_DEBUG("..." << count << kFamilies[family]);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t id = msg->tpmGetUInt(2, &ok1);
      uint32_t len = ok1 ? msg->tpmGetUInt(2, &ok2) : 0;
      if (!ok1 || !ok2) {
        tpErrCode = msg->tpErrCode;
        return 0;
      }
      bool chosen = (family == 0 && tpeExchangeP != nullptr) ||
                    (family == 1 && tpeEncryptP != nullptr) || (family == 2 && tpeChaseP != nullptr);
      TPIPbExchangeMethod* xm = nullptr;
      TPIPbEncryptMethod* em = nullptr;
      TPIPbChaseMethod* cm = nullptr;
      if (!chosen) {
        unsigned short mid = static_cast<unsigned short>(id);
        if (family == 0) xm = tpeNewFindXMethod(mid);
        if (family == 1) em = tpeNewFindEMethod(mid);
        if (family == 2) cm = tpeNewFindCMethod(mid);
      }
      if (xm == nullptr && em == nullptr && cm == nullptr) {
        if (!msg->tpmOffset(msg->tpmOffset() + len)) {
          tpErrCode = msg->tpErrCode;
          return 0;
        }
        continue;
      }
      data.assign(len > 0 ? len : 1, 0);
      if (!msg->tpmGetByte(data.data(), len)) {
        tpErrCode = msg->tpErrCode;
        delete xm;
        delete em;
        delete cm;
        return 0;
      }
      unsigned short ulen = static_cast<unsigned short>(len);
      if (xm != nullptr) {
        if (xm->tpxmFromInitReq(data.data(), ulen)) tpeExchangeP = xm; else delete xm;
      } else if (em != nullptr) {
        if (em->tpemFromInitReq(data.data(), ulen)) tpeEncryptP = em; else delete em;
      } else {
        if (cm->tpcmFromInitReq(data.data(), ulen)) tpeChaseP = cm; else delete cm;
      }
      if (family == 2 && tpeChaseP != nullptr) break;
    }
  }
  if (tpeExchangeP == nullptr || tpeEncryptP == nullptr || tpeChaseP == nullptr) {
    tpErrCode = TPIPerrCode::UNSUP;
    return 0;
  }
  return 1;
}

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
  if (!msg->tpmPutUInt(2, tpeExchangeP->tpxmID) || !msg->tpmPutUInt(2, xl) ||
      !msg->tpmPutByte(xd, xl) || !msg->tpmPutUInt(2, tpeEncryptP->tpemID) ||
      !msg->tpmPutUInt(2, el) || !msg->tpmPutByte(ed, el) ||
      !msg->tpmPutUInt(2, tpeChaseP->tpcmID) || !msg->tpmPutUInt(2, cl) ||
      !msg->tpmPutByte(cd, cl)) {
    tpErrCode = msg->tpErrCode;
    return 0;
  }
  return 1;
}

int TPIPbEndpoint::tpeDecodeKeyExchReq(TPIPmessage* msg) {
  TPIP_DEBUG("Decode Key Exchange Request...");
  int ok1 = 0;
  uint32_t type = 0, code = 0;
  if (!readTypeCode(msg, &type, &code)) {
    tpErrCode = msg->tpErrCode;
    return 0;
  }
  if (type != 10 || code != 0 || tpeExchangeP == nullptr) {
    tpErrCode = TPIPerrCode::ORDER;
    return 0;
  }
  uint32_t len = msg->tpmGetUInt(2, &ok1);
  if (!ok1) {
    tpErrCode = msg->tpErrCode;
    return 0;
  }
  std::vector<unsigned char> data(len > 0 ? len : 1, 0);
  if (!msg->tpmGetByte(data.data(), len)) {
    tpErrCode = msg->tpErrCode;
    return 0;
  }
  int ok = tpeExchangeP->tpxmFromExchangeReq(data.data(), static_cast<unsigned short>(len));
  explicit_bzero(data.data(), data.size());
  if (!ok) {
    tpErrCode = tpeExchangeP->tpErrCode;
    return 0;
  }
  return 1;
}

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
  if (!tpePendingChaseP->tpcmPreset(key, keyLen)) {
    tpErrCode = tpePendingChaseP->tpErrCode;
    delete tpePendingChaseP;
    tpePendingChaseP = nullptr;
    return 0;
  }
  tpeDropNegotiated();
  return 1;
}
