# End to end under faults, at load and over a long session: tamb over a
# secure session with the scripted client, the fake agent's store on the
# agent port (private network namespace) and accounts through the NSS
# wrapper. Full counts: scripts/soak.sh.
if(TARGET tamb)
  vesk_add_gtest(test_session_faults
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_session_faults.cpp
    LIBS vesk_admin_client vesk_catalogue vesk_executors vesk_fakeagent crypt)
  target_include_directories(test_session_faults PRIVATE ${PROJECT_SOURCE_DIR}/tests/peers)
  target_compile_definitions(test_session_faults PRIVATE VESK_TESTSCRAMBLE_LIB="$<TARGET_FILE:vesk_testscramble>"
                                                         VESK_SOURCE_TREE="${PROJECT_SOURCE_DIR}")
  add_dependencies(test_session_faults tamb vesk_testscramble admin_test_client)
endif()
