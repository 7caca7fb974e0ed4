/*
 * Carries one command at a time to the local agent and turns each failure into a new PAnswer, with
 * null meaning success. Connect has to succeed first; DoTransaction then packs the command, puts a
 * deadline on the channel and lets Exchange send it and unpack the reply chunk by chunk. A broken
 * transfer or an undecodable reply closes the connection, so a new Connect is needed, whereas an
 * error reported by the agent in a complete reply leaves it open.
 */
#include "AgentComm.h"

#include "AgentLink.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include "PKGLOGdebug.h"
#include "cypher.h"

// The constructor runs during static initialization, so the cypher and channel setup needs no
// explicit call.
AgentComm TheAgentComm;

namespace {

// Passing null to a %s conversion is undefined, so optional strings go through here first.
const char* text_or_empty(const char* s) {
    return s ? s : "";
}

} // namespace

AgentComm::AgentComm() {
    std::memset(&m_target, 0, sizeof m_target);
    std::memset(&m_clientId, 0, sizeof m_clientId);
    // Zero is a valid descriptor, so the cleared target needs -1 to stand for no socket.
    m_target.ch.sock = -1;
    m_connected = 0;
    m_transactionLimit = AGENT_TRANSACTION_SECONDS;
    m_clientId.pid = static_cast<int32_t>(getpid());
    std::strcpy(m_clientId.program, "velang");
    gethostname(m_clientId.host, 256);
    // gethostname need not terminate a name that it had to cut.
    m_clientId.host[sizeof m_clientId.host - 1] = '\0';
    cypher_Init(0);
    comm_InitPackage(nullptr, cypher_scramble, nullptr, cypher_unscramble);
}

// Closes through the link installed now, so the link must not be exchanged while a connection
// opened by another one is still up.
void AgentComm::Disconnect() {
    AgentLinkCurrent().Close(&m_target);
    m_connected = 0;
}

PAnswer* AgentComm::Connect(PString adminUser, PString agentUser) {
    PLD_TRACE(DBGCH_EXEC, "\n\tAgentComm::Connect() -- ");
    // A second login closes the connection of the first.
    if (m_connected || m_target.host)
        Disconnect();
    // A field of n bytes takes at most n - 1 characters plus the terminator. A longer name is
    // refused because a cut one could name a different user. The old connection is already closed
    // by then.
    if (adminUser.GetLength() >= static_cast<int>(sizeof m_clientId.admin) ||
        agentUser.GetLength() >= static_cast<int>(sizeof m_clientId.agentUser)) {
        PLD_TRACE(DBGCH_EXEC, "User name too long! Returning LANG_E_CONNECT");
        return CommError(LANG_E_CONNECT, LC_E_PARSE, "CONNECT", "", nullptr);
    }
    std::memset(m_clientId.admin, 0, sizeof m_clientId.admin);
    std::memset(m_clientId.agentUser, 0, sizeof m_clientId.agentUser);
    std::snprintf(m_clientId.admin, sizeof m_clientId.admin, "%s", adminUser.c_str());
    std::snprintf(m_clientId.agentUser, sizeof m_clientId.agentUser, "%s", agentUser.c_str());
    PString target;
    // The agent user "dba" gives the target "dba@localhost".
    if (agentUser.IsEmpty())
        target = "localhost";
    else
        target.PrintF("%s@localhost", agentUser.c_str());
    PLD_TRACE(DBGCH_EXEC, "Trying to connect from host [" << m_clientId.host << "]");
    AgentLink& link = AgentLinkCurrent();
    int rc = link.Open(target, &m_target, &m_clientId);
    if (rc != 0) {
        // The second attempt presents the canonical host name instead of the one from gethostname,
        // which may be a short form. If the lookup fails, the retry uses the unchanged name. A
        // canonical name stays in m_clientId for later logins.
        PLD_TRACE(DBGCH_EXEC, "Connection failed!");
        link.Close(&m_target); // the first attempt's socket and reply
        addrinfo hints, *res = nullptr;
        std::memset(&hints, 0, sizeof hints);
        hints.ai_family = AF_INET;
        hints.ai_flags = AI_CANONNAME;
        if (getaddrinfo(m_clientId.host, nullptr, &hints, &res) == 0 && res) {
            if (res->ai_canonname) {
                std::memset(m_clientId.host, 0, sizeof m_clientId.host);
                std::snprintf(m_clientId.host, 256, "%.255s", res->ai_canonname);
            }
            freeaddrinfo(res);
        }
        PLD_TRACE(DBGCH_EXEC, "Retrying to connect from host [" << m_clientId.host << "]");
        rc = link.Open(target, &m_target, &m_clientId);
        if (rc != 0) {
            PLD_TRACE(DBGCH_EXEC, "Connection failed! Returning LANG_E_CONNECT");
            link.Close(&m_target);
            m_connected = 0;
            return CommError(LANG_E_CONNECT, rc, "CONNECT", "", nullptr);
        }
    }
    m_connected = 1;
    PLD_TRACE(DBGCH_EXEC, "SUCCESS");
    return nullptr;
}

PAnswer* AgentComm::DoTransaction(CLI_PARSE_TREE* tree, CMD_STAT* st, Q_INFO* qi) {
    PLD_TRACE_PART(DBGCH_EXEC, "\n\tAgentComm::DoTransaction() -- ");
    if (!m_connected)
        return CommError(LANG_E_CONNECT, 0, "CONNECT", "", nullptr);
    char packed[AGENT_PACK_SIZE];
    int len = sizeof packed;
    // len goes in as the buffer's capacity and comes back as the packed length. Nothing has been
    // sent yet, so a failure here leaves the connection usable.
    int rc = lng_CPTPack(packed, &len, tree);
    if (rc != 0)
        return CommError(LANG_E_PACK, rc, "PACK", "", tree);
    // One limit for the whole transaction: the channel cuts every transfer to
    // it, and the loop below refuses a reply still going on past it.
    const double deadline =
        comm_Now() + (m_transactionLimit > 0 ? m_transactionLimit : AGENT_TRANSACTION_SECONDS);
    // With comm_Now() at 1000 and a limit of 0, the default of 120 applies and the deadline is
    // 1120.
    m_target.ch.deadline = deadline;
    PAnswer* answer = Exchange(tree, st, qi, packed, len, deadline);
    // The deadline is an absolute time, so it must not stay behind for transfers after this
    // transaction.
    m_target.ch.deadline = 0;
    if (answer)
        return answer;
    PLD_TRACE(DBGCH_EXEC, "SUCCESS");
    return nullptr;
}

// Position and status live outside the loop because one reply can span several chunks: LNG_MORE
// asks for another, 0 ends it. The first agent error is kept and takes precedence over a later
// receive or unpack failure.
PAnswer* AgentComm::Exchange(CLI_PARSE_TREE* tree, CMD_STAT* st, Q_INFO* qi, const char* packed, int len,
                             double deadline) {
    AgentLink& link = AgentLinkCurrent();
    int rc = link.Send(&m_target, packed, len);
    if (rc != 0) {
        // A partly written message leaves the channel out of step.
        if (rc == COMM_E_SEND)
            Disconnect();
        return CommError(LANG_E_SEND, rc, "SEND", "", tree);
    }
    int position = 0;
    int status = 0;
    PAnswer* agentError = nullptr;
    for (;;) {
        char* chunk = nullptr;
        int clen = 0;
        rc = link.Receive(&m_target, &chunk, &clen);
        // A reply not complete by the deadline is given up like one whose
        // chunk did not arrive in time.
        if (rc == 0 && comm_Now() > deadline)
            rc = COMM_E_RECV;
        if (rc != 0) {
            // A chunk that arrived past the deadline is already allocated although rc now reports
            // a failure.
            std::free(chunk);
            Disconnect();
            if (agentError)
                return agentError;
            return CommError(LANG_E_RECEIVE, rc, "RECEIVE", "", tree);
        }
        int before = position;
        rc = lng_StatUnpack(&position, &chunk, &clen, st, &status, qi);
        std::free(chunk);
        // A chunk that brings no entry, the first one included, would let the
        // reply go on for ever.
        if (rc == LNG_MORE && position == before)
            rc = LNG_E_CODE;
        // Tested before status, so that a status from a chunk that failed to decode is not
        // reported as the agent's error.
        if (rc != 0 && rc != LNG_MORE) {
            Disconnect();
            if (agentError)
                return agentError;
            return CommError(LANG_E_UNPACK, rc, "UNPACK", "Command status, ", tree);
        }
        if (status != 0 && !agentError) {
            agentError = CommError(status, FindAgentError(status, st), "AGENT", "Command status, ", tree);
            ProcessAgentErrors(agentError, st);
        }
        if (rc == 0)
            break;
        // After an agent error the rest of the reply is read and dropped, so that
        // the next command does not read it.
    }
    return agentError;
}

PAnswer* CommError(int major, int minor, const char* step, const char* statusText, CLI_PARSE_TREE* tree) {
    PLD_TRACE(DBGCH_EXEC, "FAILURE");
    PAnswer* a = new PAnswer(0, major, nullptr);
    char buf[1024];
    // Connection failures pass no tree. Of several commands only the first is logged.
    if (tree && tree->count > 0 && tree->cmds && tree->cmds[0]) {
        std::snprintf(buf, sizeof buf, "Command: %s", text_or_empty(tree->cmds[0]->text));
        a->m_logging.AddTail(buf);
        PLD_TRACE_PART(DBGCH_FILL, "\n\t\t" << PKGLOGdebug::pldEscaped(buf));
    }
    // A send failure with rc 5 logs "Error: step: SEND, major: 10072/, minor: 5".
    std::snprintf(buf, sizeof buf, "Error: step: %s, major: %d/%s, minor: %d", text_or_empty(step), major,
                  text_or_empty(statusText), minor);
    a->m_logging.AddTail(buf);
    PLD_TRACE_PART(DBGCH_FILL, "\n\t\t" << buf);
    return a;
}

// Looks for a code that adds something to status, trying all majors before any minor. With status
// 5 and the entries 5/7 and 9/0 (major/minor) the result is 9; with the first entry alone it is 7.
// Zero means nothing further was found.
int FindAgentError(int status, CMD_STAT* st) {
    if (!st || !st->errs)
        return 0;
    for (uint32_t i = 0; i < st->count; ++i)
        if (st->errs[i] && st->errs[i]->major != 0 && st->errs[i]->major != status)
            return st->errs[i]->major;
    for (uint32_t i = 0; i < st->count; ++i)
        if (st->errs[i] && st->errs[i]->minor != 0 && st->errs[i]->minor != status)
            return st->errs[i]->minor;
    return 0;
}

void ProcessAgentErrors(PAnswer* answer, CMD_STAT* st) {
    if (!answer || !st || !st->errs)
        return;
    for (uint32_t i = 0; i < st->count; ++i) {
        LANG_ERR* e = st->errs[i];
        if (!e)
            continue;
        // The index is the place in errs, so skipped null entries leave gaps in the logged
        // numbers. One entry can log two lines.
        if (e->major != 0)
            ProcessOneAgentError(answer, static_cast<int>(i), "major", e->major, e->nMajArgs, e->majArgs);
        if (e->minor != 0)
            ProcessOneAgentError(answer, static_cast<int>(i), "minor", e->minor, e->nMinArgs, e->minArgs);
    }
}

void ProcessOneAgentError(PAnswer* answer, int index, const char* kind, int code, int count, char** args) {
    char buf[1024];
    int n = std::snprintf(buf, sizeof buf, "%s[%d] = %d", text_or_empty(kind), index, code);
    if (count > LNG_ERR_MAXARGS)
        count = LNG_ERR_MAXARGS;
    for (int i = 0; i < count; ++i) {
        const char* arg = text_or_empty(args ? args[i] : nullptr);
        answer->m_errorParam.AddTail(arg);
        // snprintf returns the length it wanted, so n can pass the buffer's end: at n = 1000, an
        // addition of 50 characters is cut and n becomes 1050. The test then stops further writes,
        // while the remaining arguments still reach m_errorParam.
        if (n >= 0 && n < static_cast<int>(sizeof buf))
            n += std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), "\n    \"%s\"", arg);
    }
    answer->m_logging.AddTail(buf);
}
