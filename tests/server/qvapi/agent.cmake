# Tests of the agent gateway.
vesk_add_gtest(test_agent
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_dovtree.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_agentcomm.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_agentversion.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_fakeagentexe.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_fakestoreexe.cpp
  LIBS vesk_agent vesk_fakeagent)
target_include_directories(test_agent PRIVATE ${PROJECT_SOURCE_DIR}/tests/peers)
target_compile_definitions(test_agent PRIVATE VESK_TESTSCRAMBLE_LIB="$<TARGET_FILE:vesk_testscramble>"
                                              FAKE_AGENT_EXE="$<TARGET_FILE:fake_agent>")
add_dependencies(test_agent vesk_testscramble fake_agent)

# The agent connection over the in-process fake agent.
vesk_add_gtest(test_agentlink
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_agentlink.cpp
  LIBS vesk_fakeagentlink)

# The executors' agent query and class tables, the checked record view.
vesk_add_gtest(test_implcommon
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_implcommon.cpp
  LIBS vesk_executors vesk_catalogue vesk_fakeagentlink)

# The shared blocks' property builders and fillers, the resource classes'
# Fill and BuildProps, the untouchable id ranges.
vesk_add_gtest(test_blocks
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_blockbuilders.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_blockfillers.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_implresource.cpp
  LIBS vesk_executors vesk_catalogue vesk_fakeagentlink)

vesk_add_gtest(test_untouchable
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_untouchable.cpp
  LIBS vesk_executors vesk_catalogue vesk_fakeagentlink)

# The generic resource requests, the change protocol, access lists and
# categories against the in-process fake agent.
vesk_add_gtest(test_executors
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_resourcecmds.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_aclcats.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_resourcestore.cpp
  LIBS vesk_catalogue vesk_executors vesk_fakeagentlink)
target_include_directories(test_executors PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)

# The audit query over logs written by the test writer.
vesk_add_gtest(test_qvaudit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_qvaudit.cpp
  LIBS vesk_executors vesk_catalogue vesk_auditwriter)
target_include_directories(test_qvaudit PRIVATE ${PROJECT_SOURCE_DIR}/tests/server/common/obtrans)
