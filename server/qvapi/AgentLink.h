// The channel under one agent transaction: the agent's login and the exchange
// of one packed command for its reply chunks.
//
// AgentComm (AgentComm.h) keeps the transaction itself: it packs the command,
// hands the payload to Send, takes chunks from Receive until the reply is
// complete and decodes them. The link only moves messages. The server uses
// the real one, AgentSocketLink: framed, scrambled messages over TCP to the
// agent on the local host. Tests install another with AgentLinkInstall (for
// example the in-process fake agent of tests/peers), so that executors run
// against a fake without a network namespace, a product home or a scrambler;
// nothing in the server chooses a link from its environment.
//
//   FakeAgentLink link(&fake);          // tests/peers/fakeagentlink.h
//   AgentLink *old = AgentLinkInstall(&link);
//   TheAgentComm.Connect("admin", "");  // logs in through the link
//   ...                                 // DovTree::Transact goes through it too
//   AgentLinkInstall(old);
#pragma once

#include "lclogin.h"

class AgentLink {
public:
    virtual ~AgentLink() = default;
    // Logs in to the agent named by target ("host" or "user@host") with the
    // identity record id, filling t (its agentVersion when the agent told one).
    // 0 on success, else the login's error code (LC_E_*); on failure the caller
    // still calls Close.
    virtual int Open(const char* target, LC_TARGET* t, LC_CLIENT_ID* id) = 0;
    // Releases what Open set up in t; harmless on a closed target.
    virtual void Close(LC_TARGET* t) = 0;
    // Sends one packed command; 0 or the channel's error code (COMM_E_*).
    // COMM_E_SEND means part of the message may have left: the channel is out
    // of step.
    virtual int Send(LC_TARGET* t, const char* payload, int len) = 0;
    // Receives one reply chunk into a buffer allocated with malloc that the
    // caller frees; 0 or the channel's error code (COMM_E_*).
    virtual int Receive(LC_TARGET* t, char** chunk, int* len) = 0;
};

// The real channel: lc_ConnectToHost, comm_SendToSocket, comm_ReceiveFromSocket.
class AgentSocketLink : public AgentLink {
public:
    int Open(const char* target, LC_TARGET* t, LC_CLIENT_ID* id) override;
    void Close(LC_TARGET* t) override;
    int Send(LC_TARGET* t, const char* payload, int len) override;
    int Receive(LC_TARGET* t, char** chunk, int* len) override;
};

// The link in use (the socket link unless a test installed another).
AgentLink& AgentLinkCurrent();
// Installs link (null: the socket link again) and returns the one it replaces.
AgentLink* AgentLinkInstall(AgentLink* link);
