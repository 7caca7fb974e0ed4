/*
 * Transfers the shared property blocks, each in a fixed field order used for reading and writing
 * alike, and tells whether a basic or security block holds data.
 */
#include "catsharedblocks.h"

P_IMPLEMENT_IDENTIFIED(QvBasic, PIdentifiedObject)
P_IMPLEMENT_IDENTIFIED(QvCommon, PIdentifiedObject)
P_IMPLEMENT_IDENTIFIED(QvSec, PIdentifiedObject)

void PAclList::Serialize(PTransportStream& s) {
    s.Xfer(m_dayTime);
    s.Xfer(m_defAccess);
    s.Xfer(m_auditMode);
    s.Xfer(m_acl);
    s.Xfer(m_pgmAcl);
}

// The owner travels before the creation time.
void QvBasic::Serialize(PTransportStream& s) {
    s.Xfer(m_comment);
    s.Xfer(m_owner);
    s.Xfer(m_createTime);
    s.Xfer(m_updateTime);
    s.Xfer(m_updater);
}

// Both parts are needed: an owner with the creation time still at 0xFFFFFFFF gives 0.
int QvBasic::IsSet() const {
    return (m_owner.IsSet() && m_createTime != 0xFFFFFFFFu) ? 1 : 0;
}

void QvCommon::Serialize(PTransportStream& s) {
    s.Xfer(m_notification);
    s.Xfer(m_aclList);
}

void QvSec::Serialize(PTransportStream& s) {
    s.Xfer(m_label);
    s.Xfer(m_level);
    s.Xfer(m_categories);
}

// The level alone decides, so a block with a label or categories but level -1 counts as not set.
int QvSec::IsSet() const {
    return m_level != -1 ? 1 : 0;
}
