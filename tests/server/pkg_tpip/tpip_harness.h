// A secure-transport server running in a thread over one end of a socket
// pair, serving a test client on the other end: it answers the session
// request, registers the server's methods and echoes every message of the
// application stream (4-byte length, then the bytes) until the client goes
// away or the transport fails.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "TPIPchaseSHS.h"
#include "TPIPencryptDES.h"
#include "TPIPendpoint.h"
#include "TPIPexchangeTAMB.h"
#include "tpipclient.h"

class SockEndpoint : public TPIPbEndpoint {
public:
    explicit SockEndpoint(int fd) : fd_(fd) {}
    ~SockEndpoint() override { ::close(fd_); }
    int tpeRawRead(void* buffer, const int length) override {
        int got = 0;
        while (got < length) {
            ssize_t n = ::recv(fd_, static_cast<char*>(buffer) + got, static_cast<size_t>(length - got), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                tpErrCode = TPIPerrCode::NETWORK;
                return -1;
            }
            if (n == 0)
                break;
            got += static_cast<int>(n);
        }
        return got;
    }
    int tpeRawWrite(const void* buffer, const int length) override {
        int done = 0;
        while (done < length) {
            ssize_t n = ::send(fd_, static_cast<const char*>(buffer) + done,
                               static_cast<size_t>(length - done), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                tpErrCode = TPIPerrCode::NETWORK;
                return -1;
            }
            done += static_cast<int>(n);
        }
        return done;
    }
    int tpeReplaceEndpoint(const unsigned char*, unsigned int) override { return 0; }
    void shutdownBoth() { ::shutdown(fd_, SHUT_RDWR); }

private:
    int fd_;
};

class EchoServer {
public:
    // kek: the server's KekConstant; counts: the DES prototype's range.
    explicit EchoServer(const unsigned char* kek = nullptr, unsigned minCount = 1, unsigned maxCount = 1)
        : service_("[zol]ps_morlant", 1, 1) {
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
            return;
        clientFd = sv[0];
        ep_ = std::make_unique<SockEndpoint>(sv[1]);
        unsigned char k[3] = {0, 0, 0};
        if (kek != nullptr)
            std::memcpy(k, kek, 3);
        thread_ = std::thread([this, k, minCount, maxCount]() mutable { run(k, minCount, maxCount); });
    }
    ~EchoServer() {
        if (clientFd >= 0)
            ::shutdown(clientFd, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        if (clientFd >= 0)
            ::close(clientFd);
    }
    // Waits for the server to finish (after the client closed its end).
    void finish() {
        if (clientFd >= 0)
            ::shutdown(clientFd, SHUT_WR);
        if (thread_.joinable())
            thread_.join();
    }

    int clientFd = -1;
    std::atomic<int> sessionOk{-1};
    std::atomic<int> lastRead{0};
    std::atomic<unsigned> failCode{0};
    std::atomic<long> echoed{0};

private:
    void run(unsigned char kek[3], unsigned minCount, unsigned maxCount) {
        if (!ep_->tpeCoreWaitForSession(&service_)) {
            failCode = static_cast<unsigned>(ep_->tpErrCode);
            sessionOk = 0;
            return;
        }
        sessionOk = 1;
        TPIPexchangeTAMB x(kek);
        TPIPencryptDES e(minCount, maxCount);
        TPIPchaseSHS c;
        ep_->tpeExchangeMethod(&x);
        ep_->tpeEncryptMethod(&e);
        ep_->tpeChaseMethod(&c);
        ep_->tpeEncryptAllowed = 1;
        // Lock step, as requests and answers go: read one whole length-prefixed
        // message, then answer it, so both sides chase the key in one order.
        for (;;) {
            unsigned char len4[4];
            if (!readAll(len4, 4))
                break;
            size_t len = (size_t{len4[0]} << 24) | (size_t{len4[1]} << 16) | (size_t{len4[2]} << 8) | len4[3];
            std::vector<unsigned char> buf(len > 0 ? len : 1);
            if (!readAll(buf.data(), len))
                break;
            if (len > 0 &&
                service_.tpsWriteStream(buf.data(), static_cast<int>(len)) != static_cast<int>(len)) {
                failCode = static_cast<unsigned>(service_.tpErrCode);
                break;
            }
            echoed += static_cast<long>(len);
        }
        ep_->shutdownBoth();
    }

    bool readAll(unsigned char* p, size_t n) {
        while (n > 0) {
            int k = service_.tpsReadStream(p, static_cast<int>(n));
            lastRead = k;
            if (k <= 0) {
                if (k < 0)
                    failCode = static_cast<unsigned>(service_.tpErrCode);
                return false;
            }
            p += k;
            n -= static_cast<size_t>(k);
        }
        return true;
    }

    TPIPservice service_;
    std::unique_ptr<SockEndpoint> ep_;
    std::thread thread_;
};
