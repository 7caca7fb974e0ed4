/*
 * Stores the key bytes of an exchange method in a buffer of its own, which is wiped before it is
 * freed.
 */
#include "TPIPmethods.h"

#include <cstring>
#include <string.h>

TPIPbExchangeMethod::TPIPbExchangeMethod(const TPIPbExchangeMethod& other)
    : TPIPbPackage(other), tpxmID(other.tpxmID), tpxmKeyLength(other.tpxmKeyLength) {
    // A deep copy, since each object wipes and frees its own buffer on destruction.
    if (other.tpxmKeyP != nullptr) {
        tpxmKeyBytes = other.tpxmKeyBytes;
        tpxmKeyP = new unsigned char[tpxmKeyBytes > 0 ? tpxmKeyBytes : 1];
        std::memcpy(tpxmKeyP, other.tpxmKeyP, tpxmKeyBytes);
    }
}

TPIPbExchangeMethod::~TPIPbExchangeMethod() {
    tpxmSetKeyBytes(nullptr, 0);
}

void TPIPbExchangeMethod::tpxmSetKeyBytes(const unsigned char* key, unsigned int len) {
    // The old key goes first, so key must not point into the stored buffer. Passing null just
    // drops the key and leaves tpxmKeyLength as it was.
    if (tpxmKeyP != nullptr) {
        explicit_bzero(tpxmKeyP, tpxmKeyBytes);
        delete[] tpxmKeyP;
        tpxmKeyP = nullptr;
        tpxmKeyBytes = 0;
    }
    if (key == nullptr)
        return;
    tpxmKeyP = new unsigned char[len > 0 ? len : 1];
    if (len > 0)
        std::memcpy(tpxmKeyP, key, len);
    tpxmKeyBytes = len;
    tpxmKeyLength = len;
}

int TPIPbExchangeMethod::tpxmGetKey(void** key, unsigned int* len) {
    if (key == nullptr || len == nullptr) {
        tpErrCode = TPIPerrCode::PARAM;
        return 0;
    }
    // The caller gets the internal buffer, valid until the next tpxmSetKeyBytes or the object's
    // end.
    if (tpxmKeyP == nullptr) {
        tpErrCode = TPIPerrCode::ORDER;
        return 0;
    }
    *key = tpxmKeyP;
    *len = tpxmKeyBytes;
    return 1;
}
