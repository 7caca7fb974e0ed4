// The origin tag of users and groups and the user-to-group connection record.
#ifndef VESK_CATCONN_H
#define VESK_CATCONN_H

#include "catdefs.h"

// Where a user or group exists. One unsigned byte on the wire; any byte value
// is carried unchanged.
enum UgTag : uint8_t {
    UgUnixOnly = 0, // only in the host's native environment
    UgQVOnly = 1,   // only in the access-control database
    UgBoth = 2,
    UgNotSet = 3 // not yet determined; every constructor's default
};

// Origin after the database part was read: UgUnixOnly becomes UgBoth,
// anything else UgQVOnly.
UgTag UgTagAfterDbRead(UgTag tag);
// Origin after the native part was read: UgQVOnly becomes UgBoth, anything
// else UgUnixOnly.
UgTag UgTagAfterNativeRead(UgTag tag);

// The origin tag travels as one unsigned byte.
PTransportStream& operator<<(PTransportStream& s, UgTag tag);
PTransportStream& operator>>(PTransportStream& s, UgTag& tag);

// One connection between a user and a group. m_name is the group in a
// user's list and the user in a group's list.
class PConnectionProps : public PTransportableObject {
public:
    PString m_name;
    PString m_auName;
    uint32_t m_info = 0xFFFFFFFFu; // the agent's value ahead of the mode; passed on
    uint32_t m_mode = 0xFFFFFFFFu; // the user's mode in the group (16 bits widened)
    UgTag m_tag = UgNotSet;

    void Serialize(PTransportStream& s) override;
};

#endif
