// Test helper: points the debug log at a string for the lifetime of the
// object, with the given channels on; the previous log and channels come
// back afterwards.
//
//   CapturedLog log(1u << 23);
//   ... run the code ...
//   EXPECT_NE(log.os.str().find("SUCCESS"), std::string::npos);
#pragma once

#include <cstdint>
#include <sstream>

#include "PKGLOGdebug.h"

struct CapturedLog {
    std::ostringstream os;
    std::ostream* savedStream;
    uint32_t savedChans;
    explicit CapturedLog(uint32_t chans)
        : savedStream(PKGLOGdebug::pldStreamP), savedChans(PKGLOGdebug::pldChanSet) {
        PKGLOGdebug::pldStreamP = &os;
        PKGLOGdebug::pldChanSet = chans;
    }
    ~CapturedLog() {
        PKGLOGdebug::pldStreamP = savedStream;
        PKGLOGdebug::pldChanSet = savedChans;
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;
};
