# End to end: tamb over a secure session with the scripted administration
# client, the fake agent's store on the agent port (private network
# namespace) and accounts through the NSS wrapper.
if(TARGET tamb)
  vesk_add_gtest(test_users_e2e
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_users_e2e.cpp
    LIBS vesk_admin_client vesk_catalogue vesk_executors vesk_fakeagent crypt)
  target_include_directories(test_users_e2e PRIVATE ${PROJECT_SOURCE_DIR}/tests/peers)
  target_compile_definitions(test_users_e2e PRIVATE VESK_TESTSCRAMBLE_LIB="$<TARGET_FILE:vesk_testscramble>")
  add_dependencies(test_users_e2e tamb vesk_testscramble)
endif()
