// Session stream of the secure mode: the object stream's byte channel over
// the application service of the secure transport.
#pragma once

#include "obstream.h"

class TPIPservice;

class TPIPStream : public PTransportStream {
public:
    // direction 1 reads, 0 writes.
    TPIPStream(TPIPservice* target, int direction);
    ~TPIPStream() override;

    int Read(unsigned char* buffer, int length) override;
    int Write(unsigned char* buffer, int length) override;

    TPIPservice* tpsTargetP; // not owned
};
