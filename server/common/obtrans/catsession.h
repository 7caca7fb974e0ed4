// The messages that open, identify and close a session.
#ifndef VESK_CATSESSION_H
#define VESK_CATSESSION_H

#include "catdefs.h"

// One entry of a client's class map: a class name and a number.
class PClassMapEntry : public PTransportableObject {
public:
    PString m_name;
    int32_t m_value = 0;

    void Serialize(PTransportStream& s) override;
};

// A client's map of class names; read and ignored by the server.
class PClassMap : public PIdentifiedObject {
    P_DECLARE_TYPE(PClassMap)
public:
    PTypedObjectList<PClassMapEntry> m_entries;
    uint32_t m_mapValue = 0;

    void Serialize(PTransportStream& s) override;
    int IsCompatible(PClassMap& other);
};

class PAnswerClassMap : public PAnswer {
    P_DECLARE_TYPE(PAnswerClassMap)
public:
    PClassMap m_classMap;

    PAnswerClassMap() : PAnswer(0, 0, nullptr) {}
    void Serialize(PTransportStream& s) override;
};

class PAnswerInitConnection : public PAnswer {
    P_DECLARE_TYPE(PAnswerInitConnection)
public:
    int32_t m_version = 1;

    PAnswerInitConnection() : PAnswer(0, 0, nullptr) {}
    void Serialize(PTransportStream& s) override;
};

class PAnswerLogin : public PAnswer {
    P_DECLARE_TYPE(PAnswerLogin)
public:
    PString m_serverRelease;
    PString m_agentVersion;
    uint32_t m_userMode = 0xFFFFFFFFu;

    PAnswerLogin() : PAnswer(0, 0, nullptr) {}
    void Serialize(PTransportStream& s) override;
};

class PCmdListClasses : public PCommand {
    P_DECLARE_TYPE(PCmdListClasses)
public:
    PAnswer* Execute() override;
};

class PCmdInitConnection : public PCommand {
    P_DECLARE_TYPE(PCmdInitConnection)
public:
    int32_t m_version = 1; // the client's protocol number; not looked at

    void Serialize(PTransportStream& s) override;
    PAnswer* Execute() override;
};

class PCmdLogin : public PCommand {
    P_DECLARE_TYPE(PCmdLogin)
public:
    PString m_userName;
    PString m_password;
    PString m_agentUser;
    PString m_extraText; // read and not used

    void Serialize(PTransportStream& s) override;
    PAnswer* Execute() override;
};

class PCmdLogout : public PCommand {
    P_DECLARE_TYPE(PCmdLogout)
public:
    PAnswer* Execute() override;
};

class PCmdMapClass : public PCommand {
    P_DECLARE_TYPE(PCmdMapClass)
public:
    PString m_mapName;
    PClassMap m_classMap;

    void Serialize(PTransportStream& s) override;
    PAnswer* Execute() override;
};

#endif
