/*
 * Holds a message as a linked list of byte blocks with one cursor, a block pointer plus an offset,
 * that reads and writes share. Writing moves the cursor to the end of what was written, so a
 * reader must first go back with tpmOffset(0). The offset never passes the used count of the
 * current block, and the reading code relies on that. Blocks own their buffers and are wiped
 * before they are freed.
 */
#include "TPIPmessage.h"

#include <cstring>
#include <string.h>

#include "vwire.h"

TPIPmessage::~TPIPmessage() {
    tpmReset();
}

TPIPmessage::tpmBlock* TPIPmessage::tpmNewBlock(uint32_t capacity) {
    tpmBlock* b = new tpmBlock;
    b->next = nullptr;
    b->data = new unsigned char[capacity > 0 ? capacity : 1];
    b->used = 0;
    b->size = capacity;
    return b;
}

// Takes over the buffer instead of copying it. It must come from new[], because tpmDeleteBlock
// wipes it and releases it with delete[].
TPIPmessage::tpmBlock* TPIPmessage::tpmNewBlock(unsigned char* buffer, uint32_t length) {
    tpmBlock* b = new tpmBlock;
    b->next = nullptr;
    b->data = buffer;
    b->used = length;
    b->size = length;
    return b;
}

void TPIPmessage::tpmDeleteBlock(tpmBlock* block) {
    if (block == nullptr)
        return;
    // Core messages carry key-exchange data: leave nothing behind.
    if (block->data != nullptr)
        explicit_bzero(block->data, block->size);
    delete[] block->data;
    delete block;
}

void TPIPmessage::tpmReset() {
    tpmBlock* b = tpmFirstP;
    while (b != nullptr) {
        tpmBlock* next = b->next;
        tpmDeleteBlock(b);
        b = next;
    }
    // The cursor has to go with the blocks, or it would point into freed memory.
    tpmFirstP = nullptr;
    tpmCurrentP = nullptr;
    tpmOffsetInBlock = 0;
}

int TPIPmessage::tpmPutByte(const void* src, uint32_t count) {
    if (count == 0)
        return 1;
    if (src == nullptr) {
        tpErrCode = TPIPerrCode::PARAM;
        return 0;
    }
    if (tpmFirstP == nullptr) {
        tpmFirstP = tpmCurrentP = tpmNewBlock(kBlockSize);
        tpmOffsetInBlock = 0;
    }
    const unsigned char* p = static_cast<const unsigned char*>(src);
    while (count > 0) {
        // Only the last block may grow up to its size; an earlier one ends at its used count, so
        // that no gap opens before the next block. With the cursor at 98 in an earlier block with
        // 100 used, writing 5 bytes puts 2 there and the other 3 in the next block.
        uint32_t limit = tpmCurrentP->next != nullptr ? tpmCurrentP->used : tpmCurrentP->size;
        if (tpmOffsetInBlock >= limit) {
            if (tpmCurrentP->next == nullptr)
                tpmCurrentP->next = tpmNewBlock(kBlockSize);
            tpmCurrentP = tpmCurrentP->next;
            tpmOffsetInBlock = 0;
            continue;
        }
        uint32_t n = limit - tpmOffsetInBlock;
        if (n > count)
            n = count;
        std::memcpy(tpmCurrentP->data + tpmOffsetInBlock, p, n);
        tpmOffsetInBlock += n;
        // Overwriting bytes already present leaves the count alone; it rises only when the write
        // goes past the old end.
        if (tpmCurrentP->used < tpmOffsetInBlock)
            tpmCurrentP->used = tpmOffsetInBlock;
        p += n;
        count -= n;
    }
    return 1;
}

int TPIPmessage::tpmPutUInt(int width, uint32_t value) {
    if (width < 1 || width > 4) {
        tpErrCode = TPIPerrCode::PARAM;
        return 0;
    }
    unsigned char bytes[4];
    VWireWriter w(bytes, sizeof bytes);
    w.BE(width, value);
    return tpmPutByte(bytes, static_cast<uint32_t>(w.size()));
}

int TPIPmessage::tpmGetByte(void* dst, uint32_t count) {
    if (tpmCurrentP == nullptr) {
        tpErrCode = TPIPerrCode::EOM;
        return 0;
    }
    if (count == 0)
        return 1;
    if (dst == nullptr) {
        tpErrCode = TPIPerrCode::PARAM;
        return 0;
    }
    // Remembered so that a read running past the end can put the cursor back. The destination may
    // by then hold part of the data.
    tpmBlock* startBlock = tpmCurrentP;
    uint32_t startOffset = tpmOffsetInBlock;
    unsigned char* d = static_cast<unsigned char*>(dst);
    // Takes what is left of each block and moves on: with 3 bytes left here and 5 in the next
    // block, a read of 6 copies 3 and then 3.
    while (tpmCurrentP->used - tpmOffsetInBlock < count) {
        uint32_t avail = tpmCurrentP->used - tpmOffsetInBlock;
        std::memcpy(d, tpmCurrentP->data + tpmOffsetInBlock, avail);
        d += avail;
        count -= avail;
        if (tpmCurrentP->next == nullptr) {
            tpmCurrentP = startBlock;
            tpmOffsetInBlock = startOffset;
            tpErrCode = TPIPerrCode::EOM;
            return 0;
        }
        tpmCurrentP = tpmCurrentP->next;
        tpmOffsetInBlock = 0;
    }
    std::memcpy(d, tpmCurrentP->data + tpmOffsetInBlock, count);
    tpmOffsetInBlock += count;
    return 1;
}

uint32_t TPIPmessage::tpmGetUInt(int width, int* ok) {
    // A failed read returns 0, which is also a valid value, so a caller who must tell them apart
    // has to pass ok.
    int dummy = 0;
    if (ok == nullptr)
        ok = &dummy;
    *ok = 1;
    if (width < 1 || width > 4) {
        tpErrCode = TPIPerrCode::PARAM;
        *ok = 0;
        return 0;
    }
    unsigned char bytes[4];
    if (!tpmGetByte(bytes, static_cast<uint32_t>(width))) {
        *ok = 0;
        return 0;
    }
    return VWireReader(bytes, static_cast<size_t>(width)).BE(width);
}

uint32_t TPIPmessage::tpmOffset() const {
    if (tpmCurrentP == nullptr)
        return 0;
    uint32_t pos = 0;
    for (const tpmBlock* b = tpmFirstP; b != tpmCurrentP; b = b->next)
        pos += b->used;
    return pos + tpmOffsetInBlock;
}

int TPIPmessage::tpmOffset(uint32_t position) {
    tpmBlock* b = tpmFirstP;
    // A position equal to the used count stays in that block, which makes the end of the message a
    // valid place. With blocks of 100 and 50 bytes, 120 becomes offset 20 in the second, 150 is
    // its end, and 151 fails with the cursor unmoved. A message without blocks fails even for 0.
    while (b != nullptr && b->used < position) {
        position -= b->used;
        b = b->next;
    }
    if (b == nullptr) {
        tpErrCode = TPIPerrCode::EOM;
        return 0;
    }
    tpmCurrentP = b;
    tpmOffsetInBlock = position;
    return 1;
}

uint32_t TPIPmessage::tpmSize() const {
    uint32_t n = 0;
    for (const tpmBlock* b = tpmFirstP; b != nullptr; b = b->next)
        n += b->used;
    return n;
}
