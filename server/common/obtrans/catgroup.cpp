/*
 * Registers the group object with its commands and answers and defines their wire layouts. Each
 * Serialize both reads and writes, so fields may only be reordered or added on both ends together.
 * The group object and the answers transfer their base part first, while the two membership
 * commands send just their own fields.
 */
#include "catgroup.h"

PTxObjectFactory<PTxGroup> txGroupFactory("GROUP");
P_IMPLEMENT_IDENTIFIED(PTxGroup, PTxBasic)
P_IMPLEMENT_IDENTIFIED(PCmdListGroups, PCommand)
P_IMPLEMENT_IDENTIFIED(PAnswerGroupList, PAnswer)
P_IMPLEMENT_IDENTIFIED(PCmdGroupChangeUser, PCommand)
P_IMPLEMENT_IDENTIFIED(PAnswerConnectionProps, PAnswer)
P_IMPLEMENT_IDENTIFIED(PCmdGroupDeleteUser, PCommand)

void PGroupInfo::Serialize(PTransportStream& s) {
    s.Xfer(m_name);
    s.Xfer(m_parent);
    s.Xfer(m_gid);
    s.Xfer(m_tag);
    // The children are PGroupInfo nodes too, so the transfer nests to the depth of the tree.
    s.Xfer(m_children);
}

void PTxGroup::Serialize(PTransportStream& s) {
    PTxBasic::Serialize(s);
    s.Xfer(m_fullName);
    s.Xfer(m_supGroup);
    s.Xfer(m_gid);
    s.Xfer(m_untouchable);
    s.Xfer(m_tag);
    s.Xfer(m_users);
    s.Xfer(m_reservedList);
}

PTxObject* PTxGroup::Clone() {
    return new PTxGroup(*this);
}

void PAnswerGroupList::Serialize(PTransportStream& s) {
    PAnswer::Serialize(s);
    s.Xfer(m_groups);
}

void PCmdGroupChangeUser::Serialize(PTransportStream& s) {
    s.Xfer(m_group);
    s.Xfer(m_user);
    s.Xfer(m_mode);
}

void PCmdGroupDeleteUser::Serialize(PTransportStream& s) {
    s.Xfer(m_group);
    s.Xfer(m_user);
}

void PAnswerConnectionProps::Serialize(PTransportStream& s) {
    PAnswer::Serialize(s);
    s.Xfer(m_connection);
}
