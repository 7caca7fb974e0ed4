// Hosts, host groups, networks, terminals, terminal groups, connections and
// TCP/UDP services, with the host access blocks and the member commands.
#ifndef VESK_CATHOST_H
#define VESK_CATHOST_H

#include "catinet.h"
#include "cattxobject.h"

// One IPv4 address, most significant byte first; m_text is never sent.
class PInetAddr : public PTransportableObject {
public:
    uint8_t m_addr[4] = {0, 0, 0, 0};
    PString m_text;

    void Set(uint32_t addr);
    void Serialize(PTransportStream& s) override;

    // Dotted-decimal text of the address into m_text; defined by the executors.
    void MakeAddrString();
};

// Access block of hosts and host groups.
class QvHostComm : public PIdentifiedObject {
    P_DECLARE_TYPE(QvHostComm)
public:
    uint32_t m_auditMode = 2;
    DayTimeRestrict m_dayTime;
    int8_t m_warning = -1;
    int8_t m_untrust = -1;
    PStringList m_members; // GROUPS of a host, MEMBERS of a host group
    PTypedObjectList<PInetACLbyName> m_inetAclByName;
    PTypedObjectList<PInetACLbyRange> m_inetAclByRange;

    void Serialize(PTransportStream& s) override;

    // Filling from the agent and building a change; defined by the executors.
    PAnswer* Fill(Q_INFO* pInfo);
    int BuildProps(const QvHostComm* pOld, DovTree* pTree);
};

// Access block of networks.
class QvHostBasic : public PIdentifiedObject {
    P_DECLARE_TYPE(QvHostBasic)
public:
    uint32_t m_auditMode = 2;
    DayTimeRestrict m_dayTime;
    int8_t m_warning = -1;
    PTypedObjectList<PInetACLbyName> m_inetAclByName;
    PTypedObjectList<PInetACLbyRange> m_inetAclByRange;

    void Serialize(PTransportStream& s) override;

    // Filling from the agent and building a change; defined by the executors.
    PAnswer* Fill(Q_INFO* pInfo);
    int BuildProps(const QvHostBasic* pOld, DovTree* pTree);
};

class PTxConnect : public PTxResource {
    P_DECLARE_TYPE(PTxConnect)
public:
    PTxObject* Clone() override;
};

class PTxGTerminal : public PTxBasic {
    P_DECLARE_TYPE(PTxGTerminal)
public:
    uint32_t m_defAccess = 0xFFFFFFFFu;
    uint32_t m_auditMode = 2;
    PStringList m_members;
    PTypedObjectList<PRegACL> m_acl;

    void Serialize(PTransportStream& s) override;
    PTxObject* Clone() override;
    int BuildProps(const PTxObject* pOld, DovTree* pTree) override;
    PAnswer* Fill(Q_INFO* pInfo, PString objectName, int notInDb, int loginFlag) override;
};

class PTxGHost : public PTxBasic {
    P_DECLARE_TYPE(PTxGHost)
public:
    QvHostComm m_hostComm;

    void Serialize(PTransportStream& s) override;
    PTxObject* Clone() override;
    int BuildProps(const PTxObject* pOld, DovTree* pTree) override;
    PAnswer* Fill(Q_INFO* pInfo, PString objectName, int notInDb, int loginFlag) override;
};

class PTxHost : public PTxBasic {
    P_DECLARE_TYPE(PTxHost)
public:
    QvHostComm m_hostComm;

    void Serialize(PTransportStream& s) override;
    PTxObject* Clone() override;
    int BuildProps(const PTxObject* pOld, DovTree* pTree) override;
    PAnswer* Fill(Q_INFO* pInfo, PString objectName, int notInDb, int loginFlag) override;
};

class PTxHostNet : public PTxBasic {
    P_DECLARE_TYPE(PTxHostNet)
public:
    QvHostBasic m_hostBasic;
    PInetAddr m_match;
    PInetAddr m_mask;

    void Serialize(PTransportStream& s) override;
    PTxObject* Clone() override;
    int BuildProps(const PTxObject* pOld, DovTree* pTree) override;
    PAnswer* Fill(Q_INFO* pInfo, PString objectName, int notInDb, int loginFlag) override;
};

class PTxHostNp : public PTxBasic {
    P_DECLARE_TYPE(PTxHostNp)
public:
    QvHostBasic m_hostBasic;

    void Serialize(PTransportStream& s) override;
    PTxObject* Clone() override;
    int BuildProps(const PTxObject* pOld, DovTree* pTree) override;
    PAnswer* Fill(Q_INFO* pInfo, PString objectName, int notInDb, int loginFlag) override;
};

class PTxTerminal : public PTxResource {
    P_DECLARE_TYPE(PTxTerminal)
public:
    PStringList m_members;

    void Serialize(PTransportStream& s) override;
    PTxObject* Clone() override;
    PAnswer* Fill(Q_INFO* pInfo, PString objectName, int notInDb, int loginFlag) override;
};

class PTxTCP : public PTxCommon {
    P_DECLARE_TYPE(PTxTCP)
public:
    PTxObject* Clone() override;
    PAnswer* Fill(Q_INFO* pInfo, PString objectName, int notInDb, int loginFlag) override;
};

// Registered for transport only: the database class "UDP" has no class of its own.
class PTxUDP : public PTxCommon {
    P_DECLARE_TYPE(PTxUDP)
public:
    PTxObject* Clone() override;
    PAnswer* Fill(Q_INFO* pInfo, PString objectName, int notInDb, int loginFlag) override;
};

// Fields shared by the two member commands.
class PCmdMemberBase : public PCommand {
public:
    PString m_className;
    PString m_objectName;
    PString m_member;

    void Serialize(PTransportStream& s) override;
};

class PCmdAddMember : public PCmdMemberBase {
    P_DECLARE_TYPE(PCmdAddMember)
public:
    PAnswer* Execute() override;
};

class PCmdDeleteMember : public PCmdMemberBase {
    P_DECLARE_TYPE(PCmdDeleteMember)
public:
    PAnswer* Execute() override;
};

#endif
