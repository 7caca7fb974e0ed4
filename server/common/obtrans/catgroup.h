// Groups: the transported group object, the group tree and the membership
// commands.
#ifndef VESK_CATGROUP_H
#define VESK_CATGROUP_H

#include "catconn.h"
#include "cattxobject.h"

// One node of the group tree; owns its subtree.
class PGroupInfo : public PTransportableObject {
public:
    PString m_name;
    PString m_parent; // SUPGROUP; empty for a top-level or native-only group
    // All ones stands for no number, because 0 is a valid group id.
    uint32_t m_gid = 0xFFFFFFFFu;
    UgTag m_tag = UgNotSet;
    PTypedObjectList<PGroupInfo> m_children;

    void Serialize(PTransportStream& s) override;
};

// A group in transport form. Fill loads it from the agent's data, BuildProps derives the
// properties of a change against an old object, and Serialize carries it between the two ends.
class PTxGroup : public PTxBasic {
    P_DECLARE_TYPE(PTxGroup)
public:
    PString m_fullName;
    PString m_supGroup;
    uint32_t m_gid = 0xFFFFFFFFu;
    // Starts at 0, unlike the neighbouring fields, so it has no separate not-set state.
    int8_t m_untouchable = 0;
    UgTag m_tag = UgNotSet;
    // In these entries m_name is the user, since the list belongs to a group.
    PTypedObjectList<PConnectionProps> m_users;
    PStringList m_reservedList; // carried; never filled or read

    void Serialize(PTransportStream& s) override;
    PTxObject* Clone() override;
    int BuildProps(const PTxObject* pOld, DovTree* pTree) override;
    PAnswer* Fill(Q_INFO* pInfo, PString objectName, int notInDb, int loginFlag) override;
    PAnswer* DoChange(PTxObject* pOld) override;
};

// Has no parameters of its own; the result tree travels in a PAnswerGroupList.
class PCmdListGroups : public PCommand {
    P_DECLARE_TYPE(PCmdListGroups)
public:
    PAnswer* Execute() override;
};

class PAnswerGroupList : public PAnswer {
    P_DECLARE_TYPE(PAnswerGroupList)
public:
    PTypedObjectList<PGroupInfo> m_groups;

    // Starts with code 0 and no text; the list is filled in afterwards.
    PAnswerGroupList() : PAnswer(0, 0, nullptr) {}
    void Serialize(PTransportStream& s) override;
};

// Names the connection by group and user and carries the mode for it.
class PCmdGroupChangeUser : public PCommand {
    P_DECLARE_TYPE(PCmdGroupChangeUser)
public:
    PString m_group;
    PString m_user;
    uint32_t m_mode = 0xFFFFFFFFu; // OBJ_TYPE bits; -1 sets every bit

    void Serialize(PTransportStream& s) override;
    PAnswer* Execute() override;
};

// Needs no mode: group and user together identify the connection.
class PCmdGroupDeleteUser : public PCommand {
    P_DECLARE_TYPE(PCmdGroupDeleteUser)
public:
    PString m_group;
    PString m_user;

    void Serialize(PTransportStream& s) override;
    PAnswer* Execute() override;
};

class PAnswerConnectionProps : public PAnswer {
    P_DECLARE_TYPE(PAnswerConnectionProps)
public:
    // Held by value, so the answer has a connection record even before it is filled, with the tag
    // at UgNotSet.
    PConnectionProps m_connection;

    PAnswerConnectionProps() : PAnswer(0, 0, nullptr) {}
    void Serialize(PTransportStream& s) override;
};

#endif
