// fake_agent: the fake agent as a process, for black-box tests of the server.
//   fake_agent [--port N] [--addr A] [--script FILE] [--seed FILE] [--log FILE] [--ready FILE]
// Listens on A:N (default 127.0.0.1:8891; 0 picks a free port), answers as
// the script says (accepting every login and answering status 0 by
// default), appends every decoded login and command to the log as a JSON
// line, writes the port to the ready file once listening, and runs until
// SIGTERM or SIGINT. With --seed the agent holds an object store loaded
// from the seed file (fakestore_seed.cpp): commands that no script rule
// matches are applied to it and answered from it. Several connections are
// served at once. tests/peers/README.md tells the whole use.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "fakeagent.h"
#include "fakestore.h"

static volatile sig_atomic_t done = 0;
static void on_signal(int) {
    done = 1;
}

int main(int argc, char** argv) {
    int port = 8891;
    std::string addr = "127.0.0.1", script, seed, log, ready;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i];
        if (k == "--port")
            port = std::atoi(argv[i + 1]);
        else if (k == "--addr")
            addr = argv[i + 1];
        else if (k == "--script")
            script = argv[i + 1];
        else if (k == "--seed")
            seed = argv[i + 1];
        else if (k == "--log")
            log = argv[i + 1];
        else if (k == "--ready")
            ready = argv[i + 1];
        else {
            std::fprintf(stderr, "fake_agent: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (argc % 2 == 0) {
        std::fprintf(stderr, "fake_agent: option %s without a value\n", argv[argc - 1]);
        return 2;
    }
    FakeStore store; // outlives the agent's connection threads
    FakeAgent agent;
    if (!script.empty()) {
        std::string err;
        if (!FakeAgentLoadScript(agent, script, &err)) {
            std::fprintf(stderr, "fake_agent: %s\n", err.c_str());
            return 2;
        }
    }
    if (!seed.empty()) {
        std::string err;
        if (!store.LoadSeed(seed, &err)) {
            std::fprintf(stderr, "fake_agent: %s\n", err.c_str());
            return 2;
        }
        agent.SetStore(&store);
    }
    if (!log.empty())
        agent.SetLogFile(log);
    if (!agent.Start(static_cast<uint16_t>(port), addr.c_str())) {
        std::fprintf(stderr, "fake_agent: cannot listen on %s:%d\n", addr.c_str(), port);
        return 1;
    }
    if (!ready.empty()) {
        std::string tmp = ready + ".tmp";
        if (FILE* f = std::fopen(tmp.c_str(), "w")) {
            std::fprintf(f, "%u\n", agent.Port());
            std::fclose(f);
            std::rename(tmp.c_str(), ready.c_str());
        }
    }
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    while (!done)
        pause();
    agent.Stop();
    return 0;
}
