/*
 * Moves bytes over a PKGNET endpoint and converts between PKGNET addresses and their byte form.
 * Reads and writes repeat short transfers until the length is reached, the input ends or an error
 * comes. TPIPendpPKGNET owns its network endpoint, which tpeReplaceEndpoint can exchange or point
 * at an address received as bytes. TPIPpkgnetTools parses that address and returns a new object,
 * which its caller has to delete.
 */
#include "TPIPendpPKGNET.h"

#include <cerrno>
#include <cstring>

#include "pkgnet.h"
#include "vwire.h"

TPIPendpPKGNET::TPIPendpPKGNET(PKGNETbEndpoint* net) : tpeNetEndpointP(net) {}

TPIPendpPKGNET::~TPIPendpPKGNET() {
    delete tpeNetEndpointP;
    tpeNetEndpointP = nullptr;
}

// Returns less than length when the input ends early: with 8 bytes asked for and 3 received, the
// result is 3 and not an error. A network error gives -1 even if some bytes had already arrived.
int TPIPendpPKGNET::tpeRawRead(void* buffer, const int length) {
    if (length <= 0)
        return 0;
    if (tpeNetEndpointP == nullptr || buffer == nullptr) {
        tpErrCode = TPIPerrCode::NETWORK;
        return -1;
    }
    unsigned char* p = static_cast<unsigned char*>(buffer);
    int got = 0;
    while (got < length) {
        // Cleared because an EINTR left from an earlier call could turn a failure that sets no
        // errno into an endless retry.
        errno = 0;
        int n = tpeNetEndpointP->pnepRead(p + got, length - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            tpErrCode = TPIPerrCode::NETWORK;
            return -1;
        }
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

int TPIPendpPKGNET::tpeRawWrite(const void* buffer, const int length) {
    // The hint is for this write only, and goes with every send of it (the
    // rest after a short send too).
    const int more = tpeMoreFollows;
    // Cleared ahead of the checks, so that an empty or refused write uses up the hint as well.
    tpeMoreFollows = 0;
    if (length <= 0)
        return 0;
    if (tpeNetEndpointP == nullptr || buffer == nullptr) {
        tpErrCode = TPIPerrCode::NETWORK;
        return -1;
    }
    // A parcel goes out whole: keep writing until every byte is accepted, so
    // a short send never leaves half a parcel on the line.
    const unsigned char* p = static_cast<const unsigned char*>(buffer);
    int done = 0;
    while (done < length) {
        errno = 0;
        tpeNetEndpointP->pnepMoreFollows = more;
        int n = tpeNetEndpointP->pnepWrite(p + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        // Unlike in tpeRawRead, 0 is a failure here: nothing was accepted, and trying again might
        // never end.
        if (n <= 0) {
            tpErrCode = TPIPerrCode::NETWORK;
            return -1;
        }
        done += n;
    }
    return done;
}

// An endpoint with PKGNET_COND_COTS is replaced by a new one made from the address; another kind
// keeps its object and only gets a new remote address. With no endpoint at all the call fails with
// NETWORK.
int TPIPendpPKGNET::tpeReplaceEndpoint(const unsigned char* addr, unsigned int length) {
    TPIPpkgnetTools tools;
    PKGNETbAddress* a = tools.tptNewAddrToPKGNET(addr, length);
    if (a == nullptr) {
        tpErrCode = tools.tpErrCode;
        return 0;
    }
    if (tpeNetEndpointP != nullptr && (tpeNetEndpointP->pnepConditions & PKGNET_COND_COTS) != 0) {
        PKGNETbEndpoint* fresh = a->pnaNewEndpoint();
        delete a;
        if (fresh == nullptr) {
            tpErrCode = TPIPerrCode::NETWORK;
            return 0;
        }
        // The old endpoint goes only once the new one exists, so a failure before this leaves it
        // in use.
        delete tpeNetEndpointP;
        tpeNetEndpointP = fresh;
        return 1;
    }
    int ok = tpeNetEndpointP != nullptr && tpeNetEndpointP->pnepRemote(a);
    delete a;
    if (!ok) {
        tpErrCode = TPIPerrCode::NETWORK;
        return 0;
    }
    return 1;
}

// The result owns the new network endpoint, while addr still belongs to the caller.
TPIPendpPKGNET* TPIPendpPKGNET::tpeNewEndpoint(PKGNETbAddress* addr) {
    if (addr == nullptr)
        return nullptr;
    if (TPIPbPackage::tpDebugP != nullptr) {
        *TPIPbPackage::tpDebugP << "[TPIP] Create a TPIP endpoint from ";
        addr->pnaPrint(TPIPbPackage::tpDebugP);
        *TPIPbPackage::tpDebugP << '\n';
    }
    PKGNETbEndpoint* net = addr->pnaNewEndpoint();
    if (net == nullptr) {
        TPIP_DEBUG("...can't create PN endpoint, " << addr->pnErrString());
        return nullptr;
    }
    return new TPIPendpPKGNET(net);
}

// Kinds 1 and 2 are 7 bytes long: the kind, then sub-addresses of 4 and 2 bytes. Kinds 5 and 6
// bring their own two-byte lengths, so the same sizes take 11 bytes: 05, 00 04, four bytes, 00 02,
// two bytes.
PKGNETbAddress* TPIPpkgnetTools::tptNewAddrToPKGNET(const unsigned char* bytes, unsigned int length) {
    if (length == 0 || bytes == nullptr) {
        tpErrCode = TPIPerrCode::CORRUPT;
        return nullptr;
    }
    PKGNETaddrType type;
    const unsigned char* sub0 = nullptr;
    const unsigned char* sub1 = nullptr;
    unsigned int len0 = 0, len1 = 0;
    switch (bytes[0]) {
    case 1:
    case 2:
        if (length != 7) {
            tpErrCode = TPIPerrCode::CORRUPT;
            return nullptr;
        }
        type = bytes[0] == 1 ? PKGNET_ADDR_IP_UDP : PKGNET_ADDR_IP_TCP;
        sub0 = bytes + 1;
        len0 = 4;
        sub1 = bytes + 5;
        len1 = 2;
        break;
    case 5:
    case 6: {
        // Two counted sub-addresses that fill the rest exactly.
        type = bytes[0] == 5 ? PKGNET_ADDR_FAMILY2_A : PKGNET_ADDR_FAMILY2_B;
        VWireReader r(bytes + 1, length - 1);
        len0 = r.BE16();
        sub0 = r.Bytes(len0);
        len1 = r.BE16();
        sub1 = r.Bytes(len1);
        if (!r.ok() || !r.AtEnd()) {
            tpErrCode = TPIPerrCode::CORRUPT;
            return nullptr;
        }
        break;
    }
    default:
        tpErrCode = TPIPerrCode::UNSUP;
        return nullptr;
    }
    void* subs[2] = {const_cast<unsigned char*>(sub0), const_cast<unsigned char*>(sub1)};
    unsigned int sizes[2] = {len0, len1};
    PKGNETpkgControl pc;
    PKGNETbAddress* a = pc.pnpcNewAddr(type, subs, sizes, 2);
    if (a == nullptr)
        tpErrCode = TPIPerrCode::SYSPROG;
    return a;
}

// The caller owns the returned array and must free it with delete[]. On failure the result is null
// and size is left as it was.
unsigned char* TPIPpkgnetTools::tptNewAddrToTPIP(PKGNETbAddress* addr, unsigned int* size) {
    if (addr == nullptr || size == nullptr) {
        tpErrCode = TPIPerrCode::PARAM;
        return nullptr;
    }
    unsigned char kind;
    switch (addr->pnaAddrType) {
    case 1:
        kind = 2;
        break;
    case 2:
        kind = 1;
        break;
    case 3:
        kind = 5;
        break;
    case 4:
        kind = 6;
        break;
    default:
        tpErrCode = TPIPerrCode::UNSUP;
        return nullptr;
    }
    unsigned int levels = addr->pnaLevels();
    if (levels != 2) {
        TPIP_DEBUG("Invalid address, require " << 2 << " subaddrs, have " << levels);
        return nullptr;
    }
    unsigned int l0 = 0, l1 = 0;
    const void* s0 = addr->pnaRawAddr(0, &l0);
    const void* s1 = addr->pnaRawAddr(1, &l1);
    if (kind != 5) {
        tpErrCode = TPIPerrCode::UNSUP;
        return nullptr;
    }
    if (s0 == nullptr || s1 == nullptr || l0 > 0xFFFF || l1 > 0xFFFF) {
        tpErrCode = TPIPerrCode::PARAM;
        return nullptr;
    }
    // The 5 stands for the kind and the two lengths, so sub-addresses of 4 and 2 bytes give 11.
    // The limit of 0xFFFF above makes each length fit its field and keeps this sum from
    // overflowing.
    unsigned int total = 5 + l0 + l1;
    unsigned char* out = new unsigned char[total];
    VWireWriter w(out, total);
    w.U8(kind);
    w.BE16(l0);
    w.Bytes(s0, l0);
    w.BE16(l1);
    w.Bytes(s1, l1);
    *size = total;
    return out;
}
