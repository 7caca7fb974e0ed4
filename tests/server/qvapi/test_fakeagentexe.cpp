/*
 * Runs the fake agent executable as a child process and talks to it through the real connection
 * code. The test writes a script, starts the child, waits for its ready file, then connects,
 * queries and sends a change the script refuses. After the child has stopped, its log is compared
 * with what was sent. The home directory, the timeouts, the __VESK__ variable and TheAgentComm are
 * shared by the whole process, so the order of setup and cleanup counts.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "AgentComm.h"
#include "DovTree.h"
#include "agenttestenv.h"

namespace {

// A file that cannot be opened gives an empty string, which then fails the comparison in the
// caller.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

// The fake agent as its own process, scripted by a file, as black-box tests use it.
TEST(FakeAgentProcess, ScriptedRepliesAndCommandLog) {
    ASSERT_TRUE(EnterPrivateNet());
    std::string home = MakeVeskHome(true);
    ASSERT_EQ(cypher_Init(0), 0);
    comm_SetTimeout(0, 5, 5);
    std::string script = home + "/agent.script", log = home + "/agent.log", ready = home + "/ready";
    {
        // The scope closes the script before the fork, so the child finds it complete.
        std::ofstream s(script);
        s << "login version \"4.0 (Jan 1 2000)\"\n"
             "rule \"su *joe\"\n"
             "  entry USER joe\n"
             "  str FULL_NAME \"Joe Bloggs\"\n"
             "  scalar AUDIT_MODE 5 2 3\n"
             "  oid OWNER USER root\n"
             "  daytime DAYTIME 124 8 0 17 30\n"
             "end\n"
             "rule \"chusr *\"\n"
             "  status 10047\n"
             "  error 10047 0 major-arg x\n"
             "end\n";
    }
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(FAKE_AGENT_EXE, FAKE_AGENT_EXE, "--script", script.c_str(), "--log", log.c_str(), "--ready",
              ready.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit ends the child at once, without running the
        // parent's exit handlers or the remaining tests a second time.
        _exit(127);
    }
    ChildGuard peer(pid);
    // Waits at most 100 * 50 ms = 5 seconds. The check after the loop tells a ready agent from an
    // expired wait.
    for (int i = 0; i < 100 && access(ready.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(access(ready.c_str(), F_OK), 0);
    EXPECT_EQ(slurp(ready), "8891\n");

    TheAgentComm.m_connected = 0;
    PAnswer* a = TheAgentComm.Connect("admin", "");
    ASSERT_EQ(a, nullptr);
    EXPECT_STREQ(TheAgentComm.m_target.agentVersion, "4.0 (Jan 1 2000)");
    {
        DovTree t(0, 1, "su ", "USER", 1, 50);
        t.AddObj("joe");
        a = t.Transact();
        ASSERT_EQ(a, nullptr);
        ASSERT_EQ(t.m_qinfo.size, 1u);
        ASSERT_EQ(t.m_qinfo.pEnt[0].nProps, 4u);
        // Properties arrive in script order, so index 3 is the DAYTIME line: "124 8 0 17 30" puts
        // 124 into days and 30 into endMin.
        auto* dt = static_cast<DayTime*>(t.m_qinfo.pEnt[0].pProps[3].pPVList[0]);
        EXPECT_EQ(dt->days, 124);
        EXPECT_EQ(dt->endMin, 30);
    }
    {
        DovTree t(0, 4, "chusr", "USER", 1, 50);
        t.AddObj("joe");
        t.AddProp(123, "Joe B");
        a = t.Transact();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->m_QVerrNum, 10047);
        // The major-arg of the script's error line comes out as the first error parameter.
        EXPECT_STREQ(a->m_errorParam.GetHead(), "x");
        delete a;
    }
    // The log is read after the child has exited, when it is complete.
    int st = peer.Stop();
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    std::string l = slurp(log);
    EXPECT_NE(l.find("{\"kind\":\"login\",\"scrambled\":true,\"length\":1036,\"program\":\"velang\","
                     "\"admin\":\"admin\""),
              std::string::npos);
    // Two spaces in the text: one ends the verb "su ", the other joins it to the object.
    EXPECT_NE(
        l.find(
            "\"op\":1,\"target\":1,\"class\":\"USER\",\"objs\":[\"joe\"],\"props\":[],\"text\":\"su  joe\""),
        std::string::npos);
    EXPECT_NE(l.find("\"props\":[{\"name\":\"FULL_NAME\",\"value\":\"Joe B\",\"op\":0}]"), std::string::npos);
    comm_SetTimeout(0, 0, 0);
    RemoveDir(home);
    unsetenv("__VESK__");
    veskini_ResetForTests(nullptr, nullptr);
}
