// The server's one connection to the product's agent.
#pragma once

#include "PCommand.h"
#include "PString.h"
#include "lclogin.h"
#include "lngxdr.h"
#include "vcomm.h"

enum {
    LANG_E_CONNECT = 10071,
    LANG_E_SEND = 10072,
    LANG_E_RECEIVE = 10073,
    LANG_E_PACK = 10074,
    LANG_E_UNPACK = 10075,
};
enum { AGENT_PACK_SIZE = 8000 };
// Default of AgentComm::m_transactionLimit: the channel's send and receive
// windows together.
enum { AGENT_TRANSACTION_SECONDS = 120 };

class AgentComm {
public:
    AgentComm();
    // Logs in to the agent on the local host through the current AgentLink
    // (AgentLink.h); null on success, else a new error answer owned by the
    // caller.
    PAnswer* Connect(PString adminUser, PString agentUser);
    // Packs and sends one command, receives and decodes the whole reply into
    // st and qi; null on success, else a new error answer.
    PAnswer* DoTransaction(CLI_PARSE_TREE* tree, CMD_STAT* st, Q_INFO* qi);

    LC_TARGET m_target; // the agent's connection as the link keeps it
    LC_CLIENT_ID m_clientId;
    int m_connected;
    // Seconds one transaction (the command and every chunk of its reply) may
    // take in all; a slower agent is given up with a receive failure.
    int m_transactionLimit;

private:
    void Disconnect();
    // Sends the packed command and receives the reply (DoTransaction's steps
    // under its deadline).
    PAnswer* Exchange(CLI_PARSE_TREE* tree, CMD_STAT* st, Q_INFO* qi, const char* packed, int len,
                      double deadline);
};

extern AgentComm TheAgentComm;

PAnswer* CommError(int major, int minor, const char* step, const char* statusText, CLI_PARSE_TREE* tree);
int FindAgentError(int status, CMD_STAT* st);
void ProcessAgentErrors(PAnswer* answer, CMD_STAT* st);
void ProcessOneAgentError(PAnswer* answer, int index, const char* kind, int code, int count, char** args);
