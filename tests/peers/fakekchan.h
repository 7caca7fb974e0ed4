// The peer of the kernel channel's test backend: serves the Unix socket that
// VESK_KCHAN_SOCKET names and answers every call as set.
#pragma once

#include <atomic>
#include <string>
#include <thread>

class FakeKchan {
public:
    enum Mode { kReply, kErrno, kShort, kBlock };
    ~FakeKchan();
    bool Start(const std::string& path);
    void Stop();
    // kReply: a 2048-byte identity reply with status and name; kErrno: the call
    // fails with err; kShort: a reply of n bytes; kBlock: never answers.
    void Set(Mode m, int value = 0, const std::string& name = "root") {
        mode_ = m;
        value_ = value;
        name_ = name;
    }
    int Calls() const { return calls_; }
    int LastCode() const { return lastCode_; }

private:
    void Run();
    std::atomic<Mode> mode_{kReply};
    std::atomic<int> value_{0};
    std::string name_ = "root";
    std::string path_;
    int fd_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thr_;
    std::atomic<int> calls_{0};
    std::atomic<int> lastCode_{0};
};
