/*
 * Tracks which sources a connection was read from and serializes its properties.
 */
#include "catconn.h"

// Only UgUnixOnly becomes UgBoth; the native read mirrors this with UgQVOnly.
UgTag UgTagAfterDbRead(UgTag tag) {
    return tag == UgUnixOnly ? UgBoth : UgQVOnly;
}

UgTag UgTagAfterNativeRead(UgTag tag) {
    return tag == UgQVOnly ? UgBoth : UgUnixOnly;
}

// Sent as one byte, whatever the enum's own size.
PTransportStream& operator<<(PTransportStream& s, UgTag tag) {
    return s << static_cast<uint8_t>(tag);
}

PTransportStream& operator>>(PTransportStream& s, UgTag& tag) {
    uint8_t v = 0;
    s >> v;
    tag = static_cast<UgTag>(v);
    return s;
}

void PConnectionProps::Serialize(PTransportStream& s) {
    s.Xfer(m_name);
    s.Xfer(m_auName);
    s.Xfer(m_info);
    s.Xfer(m_mode);
    s.Xfer(m_tag);
}
