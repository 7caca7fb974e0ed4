// Test helper: a network endpoint that does nothing, for tests that need an
// endpoint object and override only the operations they look at.
//
//   class Recording : public NullNetEndpoint {
//       int pnepWrite(const void* b, int n) override { ... }
//   };
//
// Every operation fails or gives nothing: reads and writes -1, the others 0
// or null.
#pragma once

#include "pkgnet.h"

class NullNetEndpoint : public PKGNETbEndpoint {
public:
    NullNetEndpoint() : PKGNETbEndpoint(static_cast<PKGNETaddrType>(1)) {}
    PKGNETbAddress* pnepNewLocalInstance() override { return nullptr; }
    PKGNETbAddress* pnepNewRemoteInstance() override { return nullptr; }
    int pnepOpen() override { return 0; }
    int pnepRemote(PKGNETbAddress*) override { return 0; }
    int pnepConnect(PKGNETbAddress*) override { return 0; }
    int pnepAccept() override { return 0; }
    PKGNETbEndpoint* pnepAcceptNew() override { return nullptr; }
    int pnepRead(void*, int) override { return -1; }
    int pnepWrite(const void*, int) override { return -1; }
    void pnepClose() override {}
    void pnepCloseAbrupt() override {}
    int pnepSetKey(const PKGNETkeyType, const void*, const unsigned int) override { return 0; }
    int pnepEncrypt(int) override { return 0; }
    int pnepBuffer(int) override { return 0; }
    int pnepIsBuffered() override { return 0; }
    int pnepFlush() override { return 0; }
};
