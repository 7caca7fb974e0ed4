#include "catgroup.h"

PTxObjectFactory<PTxGroup> txGroupFactory("GROUP");
CAT_DEFINE(PTxGroup, PTxBasic)
CAT_TRANSPORT(PTxGroup)
CAT_DEFINE(PCmdListGroups, PCommand)
CAT_TRANSPORT(PCmdListGroups)
CAT_DEFINE(PAnswerGroupList, PAnswer)
CAT_TRANSPORT(PAnswerGroupList)
CAT_DEFINE(PCmdGroupChangeUser, PCommand)
CAT_TRANSPORT(PCmdGroupChangeUser)
CAT_DEFINE(PAnswerConnectionProps, PAnswer)
CAT_TRANSPORT(PAnswerConnectionProps)
CAT_DEFINE(PCmdGroupDeleteUser, PCommand)
CAT_TRANSPORT(PCmdGroupDeleteUser)

void PGroupInfo::Serialize(PTransportStream& s)
{
    CatIO(s, m_name);
    CatIO(s, m_parent);
    CatIO(s, m_gid);
    CatIO(s, m_tag);
    CatIOList(s, m_children);
}

void PTxGroup::Serialize(PTransportStream& s)
{
    PTxBasic::Serialize(s);
    CatIO(s, m_fullName);
    CatIO(s, m_supGroup);
    CatIO(s, m_gid);
    CatIO(s, m_untouchable);
    CatIO(s, m_tag);
    CatIOList(s, m_users);
    CatIO(s, m_reservedList);
}

PTxObject* PTxGroup::Clone()
{
    return new PTxGroup(*this);
}

void PAnswerGroupList::Serialize(PTransportStream& s)
{
    PAnswer::Serialize(s);
    CatIOList(s, m_groups);
}

void PCmdGroupChangeUser::Serialize(PTransportStream& s)
{
    CatIO(s, m_group);
    CatIO(s, m_user);
    CatIO(s, m_mode);
}

void PCmdGroupDeleteUser::Serialize(PTransportStream& s)
{
    CatIO(s, m_group);
    CatIO(s, m_user);
}

void PAnswerConnectionProps::Serialize(PTransportStream& s)
{
    PAnswer::Serialize(s);
    CatIOEmbedded(s, m_connection);
}
