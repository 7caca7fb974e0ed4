/*
 * Routes the agent's connection through a replaceable link: callers fetch it with
 * AgentLinkCurrent, and unless another is installed it is the socket link over the lc_ and comm_
 * calls.
 */
#include "AgentLink.h"

#include <cstdlib>

namespace {

AgentSocketLink socketLink;
AgentLink* current = &socketLink;

} // namespace

int AgentSocketLink::Open(const char* target, LC_TARGET* t, LC_CLIENT_ID* id) {
    return lc_ConnectToHost(target, t, id);
}

void AgentSocketLink::Close(LC_TARGET* t) {
    lc_DisconnectFromHost(t);
}

int AgentSocketLink::Send(LC_TARGET* t, const char* payload, int len) {
    return comm_SendToSocket(&t->ch, 0, 1, payload, len);
}

int AgentSocketLink::Receive(LC_TARGET* t, char** chunk, int* len) {
    int type = 0, flags = 0;
    *chunk = nullptr;
    *len = 0;
    return comm_ReceiveFromSocket(&t->ch, &type, &flags, chunk, len);
}

AgentLink& AgentLinkCurrent() {
    return *current;
}

AgentLink* AgentLinkInstall(AgentLink* link) {
    // Null stands for the built-in link in both directions, so passing the result back in restores
    // the earlier state.
    AgentLink* old = current == &socketLink ? nullptr : current;
    current = link ? link : &socketLink;
    return old;
}
