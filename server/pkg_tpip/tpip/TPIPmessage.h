// Message buffer of the core service: a chain of blocks with one position
// shared by writing and reading; integers are big-endian.
#pragma once

#include "TPIPpackage.h"

class TPIPmessage : public TPIPbPackage {
public:
    struct tpmBlock {
        tpmBlock* next;
        unsigned char* data;
        uint32_t used;
        uint32_t size;
    };

    TPIPmessage() = default;
    TPIPmessage(const TPIPmessage&) = delete;
    TPIPmessage& operator=(const TPIPmessage&) = delete;
    ~TPIPmessage() override;

    void tpmReset();
    int tpmPutByte(const void* src, uint32_t count);
    int tpmPutUInt(int width, uint32_t value);
    int tpmGetByte(void* dst, uint32_t count);
    uint32_t tpmGetUInt(int width, int* ok);
    uint32_t tpmOffset() const;
    int tpmOffset(uint32_t position);
    uint32_t tpmSize() const;

    static tpmBlock* tpmNewBlock(uint32_t capacity);
    static tpmBlock* tpmNewBlock(unsigned char* buffer, uint32_t length);
    static void tpmDeleteBlock(tpmBlock* block);

    // First block of the chain (null when empty), for the senders.
    const tpmBlock* tpmFirst() const { return tpmFirstP; }

    static constexpr uint32_t kBlockSize = 1024;

private:
    tpmBlock* tpmFirstP = nullptr;
    tpmBlock* tpmCurrentP = nullptr;
    uint32_t tpmOffsetInBlock = 0;
};
