/*
 * Turns the agent's answers, which come whole from one call, into the step-by-step exchange that a
 * channel shows. Open plays the login, Send fetches the complete reply and queues its chunks, and
 * Receive hands them out one by one, then gives the error that Send has set. A Send therefore
 * drops what is left of the reply before it.
 */
#include "fakeagentlink.h"

#include <cstdlib>
#include <cstring>

namespace {

// Allocates at least one byte, so that null means out of memory and not an empty text.
char* copy_out(const std::string& s) {
    char* p = static_cast<char*>(std::malloc(s.size() ? s.size() : 1));
    if (p && !s.empty())
        std::memcpy(p, s.data(), s.size());
    return p;
}

} // namespace

int FakeAgentLink::Open(const char* target, LC_TARGET* t, LC_CLIENT_ID* id) {
    LC_CLIENT_ID wire;
    int rc = lc_PrepareLogin(target, t, id, &wire);
    if (rc)
        return rc;
    FakeExchange x =
        agent_->AnswerLogin(std::string(reinterpret_cast<const char*>(&wire), sizeof wire), false);
    if (x.closeBeforeReply || x.chunks.empty()) {
        t->status = LC_E_EXCHANGE;
        return LC_E_CONNECT;
    }
    rc = lc_LoginReply(t, copy_out(x.chunks.front()), static_cast<int>(x.chunks.front().size()));
    open_ = rc == 0 && !x.hangup;
    pending_.clear();
    return open_ ? 0 : LC_E_CONNECT;
}

void FakeAgentLink::Close(LC_TARGET* t) {
    open_ = false;
    pending_.clear();
    lc_DisconnectFromHost(t);
}

int FakeAgentLink::Send(LC_TARGET*, const char* payload, int len) {
    if (!open_)
        return COMM_E_SEND;
    FakeExchange x = agent_->AnswerCommand(std::string(payload, static_cast<size_t>(len)), false);
    pending_.clear();
    endAfterPending_ = false;
    failReceive_ = 0;
    // The sending itself succeeds; the failure shows in the next Receive.
    if (x.closeBeforeReply || x.silent) {
        endAfterPending_ = true;
        failReceive_ = COMM_E_RECV;
        return 0;
    }
    if (!x.rawBytes.empty()) { // bytes that are no framed message
        endAfterPending_ = true;
        failReceive_ = COMM_E_MAGIC;
        return 0;
    }
    size_t n = x.chunks.size();
    // With 5 chunks and a limit of 2, two are queued and the third Receive fails.
    if (x.closeAfterChunks >= 0 && static_cast<size_t>(x.closeAfterChunks) < n) {
        n = static_cast<size_t>(x.closeAfterChunks);
        endAfterPending_ = true;
        failReceive_ = COMM_E_RECV;
    }
    pending_.assign(x.chunks.begin(), x.chunks.begin() + static_cast<long>(n));
    if (x.hangup || (x.closeAfterChunks >= 0 && static_cast<size_t>(x.closeAfterChunks) <= x.chunks.size()))
        endAfterPending_ = true;
    return 0;
}

int FakeAgentLink::Receive(LC_TARGET*, char** chunk, int* len) {
    *chunk = nullptr;
    *len = 0;
    if (pending_.empty()) {
        if (endAfterPending_)
            open_ = false;
        return failReceive_ ? failReceive_ : COMM_E_RECV;
    }
    std::string c = std::move(pending_.front());
    pending_.pop_front();
    *chunk = copy_out(c);
    *len = static_cast<int>(c.size());
    // After a complete reply the link closes with its last chunk, so the next Send fails. A reply
    // cut short closes it in the failing Receive instead.
    if (pending_.empty() && endAfterPending_ && failReceive_ == 0)
        open_ = false;
    return *chunk ? 0 : COMM_E_NOMEM;
}
