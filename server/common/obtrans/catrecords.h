// Small records that travel only embedded in other objects: the day and
// time restriction, the accessor, the notification and the class-list entry.
#ifndef VESK_CATRECORDS_H
#define VESK_CATRECORDS_H

#include "catdefs.h"

// Days and minutes of the day at which access is allowed.
// m_days: 0x80 Sunday ... 0x02 Saturday; 0x7C every weekday, 0xFE every day.
class DayTimeRestrict : public PTransportableObject {
public:
    uint32_t m_days = 0xFFFFFFFFu;
    int32_t m_start = -1; // minute of the day (hour * 60 + minute)
    int32_t m_end = -1;

    void Serialize(PTransportStream& s) override;
    int IsSet() const;

    // Builds the DAYS/TIMES properties of a change; defined by the executors.
    int BuildProps(const DayTimeRestrict* pOld, DovTree* pTree);
};

// A user, group, host, host group or network that an entry is for.
class PAccessor : public PTransportableObject {
public:
    enum : uint8_t {
        ug_USER = 0,
        ug_GROUP = 1,
        ug_HOST = 2,
        ug_GHOST = 3,
        ug_HOSTNP = 4,
        ug_HOSTNET = 5,
        ug_NOTSET = 6
    };

    uint8_t m_type = ug_NOTSET;
    PString m_name;

    void Serialize(PTransportStream& s) override;
    int IsSet() const;

    // OWNER and USER/GROUP properties of a change against the old accessor
    // (or null); defined by the executors.
    int BuildOwnerProps(const PAccessor* pOld, DovTree* pTree);
    int BuildAuthProps(const PAccessor* pOld, DovTree* pTree);
};

// Whom to notify and whether warning mode is on (1), off (0) or not set (-1).
class PNotification : public PTransportableObject {
public:
    PString m_notify;
    int8_t m_warning = -1;

    void Serialize(PTransportStream& s) override;
    int IsSet() const;

    int BuildProps(const PNotification* pOld, DovTree* pTree); // defined by the executors
};

// One database class of the class-list answer.
class PClassInfo : public PTransportableObject {
public:
    PString m_name;
    int32_t m_defaultObject = 1;

    void Serialize(PTransportStream& s) override;
};

#endif
