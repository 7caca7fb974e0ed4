/*
 * Defines how the shared property blocks are serialized and when two of them count as set.
 * Embedded parts are passed to CatIOEmbedded, plain fields to CatIO.
 */
#include "catblocks.h"

CAT_DEFINE(QvBasic, PIdentifiedObject)
CAT_TRANSPORT(QvBasic)
CAT_DEFINE(QvCommon, PIdentifiedObject)
CAT_TRANSPORT(QvCommon)
CAT_DEFINE(QvSec, PIdentifiedObject)
CAT_TRANSPORT(QvSec)

void PAclList::Serialize(PTransportStream& s)
{
    CatIOEmbedded(s, m_dayTime);
    CatIO(s, m_defAccess);
    CatIO(s, m_auditMode);
    CatIOList(s, m_acl);
    CatIOList(s, m_pgmAcl);
}

// The owner travels before the creation time.
void QvBasic::Serialize(PTransportStream& s)
{
    CatIO(s, m_comment);
    CatIOEmbedded(s, m_owner);
    CatIO(s, m_createTime);
    CatIO(s, m_updateTime);
    CatIO(s, m_updater);
}

// Needs both an owner and a creation time; either alone gives 0.
int QvBasic::IsSet() const
{
    return (m_owner.IsSet() && m_createTime != 0xFFFFFFFFu) ? 1 : 0;
}

void QvCommon::Serialize(PTransportStream& s)
{
    CatIOEmbedded(s, m_notification);
    CatIOEmbedded(s, m_aclList);
}

void QvSec::Serialize(PTransportStream& s)
{
    CatIO(s, m_label);
    CatIO(s, m_level);
    CatIO(s, m_categories);
}

// Only the level decides: 0 counts as set, -1 does not, whatever the label holds.
int QvSec::IsSet() const
{
    return m_level != -1 ? 1 : 0;
}
