// The fake agent in process: an AgentLink (AgentLink.h) that hands every
// message straight to a FakeAgent, without a socket, a scrambler or a product
// home. The agent's answers are the same as over TCP (FakeAgent::AnswerLogin,
// AnswerCommand); a reply that closes the connection or stays silent makes
// Receive fail with COMM_E_RECV at once, as the channel does when the agent
// hangs up or its time limit runs out.
//
//   FakeAgent fake;
//   FakeAgentLink link(&fake);
//   AgentLinkInstall(&link);
//   TheAgentComm.Connect("admin", "");
#pragma once

#include <deque>
#include <string>

#include "AgentLink.h"
#include "fakeagent.h"

class FakeAgentLink : public AgentLink {
public:
    explicit FakeAgentLink(FakeAgent* agent) : agent_(agent) {}
    int Open(const char* target, LC_TARGET* t, LC_CLIENT_ID* id) override;
    void Close(LC_TARGET* t) override;
    int Send(LC_TARGET* t, const char* payload, int len) override;
    int Receive(LC_TARGET* t, char** chunk, int* len) override;

private:
    FakeAgent* agent_;
    bool open_ = false;
    std::deque<std::string> pending_;
    bool endAfterPending_ = false; // the agent closes once the chunks are taken
    int failReceive_ = 0;          // the channel error after the pending chunks
};

// Installs a FakeAgentLink for the lifetime of the object (tests).
class ScopedFakeAgentLink {
public:
    explicit ScopedFakeAgentLink(FakeAgent* agent) : link_(agent) { old_ = AgentLinkInstall(&link_); }
    ~ScopedFakeAgentLink() { AgentLinkInstall(old_); }
    ScopedFakeAgentLink(const ScopedFakeAgentLink&) = delete;
    ScopedFakeAgentLink& operator=(const ScopedFakeAgentLink&) = delete;

private:
    FakeAgentLink link_;
    AgentLink* old_;
};
