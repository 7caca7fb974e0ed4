// Start-up kind "ssl": the dialogue with the controlling process on
// descriptors 0 and 1, in frames of id (1 byte), length (2 bytes, high
// byte first) and data.
#ifndef VESK_PKGSSUSSL_H
#define VESK_PKGSSUSSL_H

#include "pkgssu.h"

// Controller message identifiers.
constexpr unsigned int PKGSSU_MSG_UNKNOWN = 1;
constexpr unsigned int PKGSSU_MSG_EOS = 3;
constexpr unsigned int PKGSSU_MSG_PKGNET_ADDR = 4;
constexpr unsigned int PKGSSU_MSG_PKGNET_RADDR = 5;

// A pair of descriptors (not owned): read from the first, write the second.
class PKGSSUipc : public PKGSSUbPkg {
public:
    PKGSSUipc(int readDesc, int writeDesc);
    ~PKGSSUipc() override;
    // Exactly count bytes, or -1.
    int psiRead(void* buffer, int count);
    int psiWrite(const void* buffer, int count);

    int psiReadDesc;
    int psiWriteDesc;
};

// One controller message.
class PKGSSUmsgData : public PKGSSUbPkg {
public:
    PKGSSUmsgData();
    ~PKGSSUmsgData() override;
    int psmdReceive(PKGSSUipc* ipc);
    int psmdSend(PKGSSUipc* ipc);
    void psmdMsgID(unsigned int id) { psmdId = id; }
    unsigned int psmdMsgID() const { return psmdId; }
    void psmdData(const char* data, unsigned int length);
    const unsigned char* psmdData(unsigned int* length) const;

    unsigned int psmdId;
    unsigned int psmdLength;
    unsigned char* psmdBuffer; // 3 header bytes, then the data

private:
    PKGSSUmsgData(const PKGSSUmsgData&) = delete;
    PKGSSUmsgData& operator=(const PKGSSUmsgData&) = delete;
};

class PKGSSUserverSSL : public PKGSSUbServer {
public:
    PKGSSUserverSSL();
    ~PKGSSUserverSSL() override;
    int pssInitialize() override;
    int pssInitProcess(PKGSSUmsgData* msg, int* goOn);
    PKGNETbEndpoint* pssNewLocalEndpoint() override;

    PKGNETbEndpoint* pssEndpoint;
    PKGNETbAddress* pssRemoteAddr;
};

#endif
