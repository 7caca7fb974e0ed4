# End to end: hosts, network access rules and the settings record over a
# secure session with the scripted administration client and the fake
# agent's store on the agent port (private network namespace).
if(TARGET tamb)
  vesk_add_gtest(test_hosts_e2e
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_hosts_e2e.cpp
    LIBS vesk_admin_client vesk_catalogue vesk_executors vesk_fakeagent crypt)
  target_include_directories(test_hosts_e2e PRIVATE ${PROJECT_SOURCE_DIR}/tests/peers)
  target_compile_definitions(test_hosts_e2e PRIVATE VESK_TESTSCRAMBLE_LIB="$<TARGET_FILE:vesk_testscramble>")
  add_dependencies(test_hosts_e2e tamb vesk_testscramble)
endif()
