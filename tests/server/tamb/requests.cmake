# End to end: the generic requests over a real session of the tamb
# executable, with the login against NSS accounts and the fake agent's store
# on the agent's port (a private network namespace).
if(TARGET tamb)
  vesk_add_gtest(test_requests_e2e
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_requests_e2e.cpp
    LIBS vesk_catalogue vesk_executors vesk_fakeagent vesk_agent vesk_frame)
  target_include_directories(test_requests_e2e PRIVATE ${PROJECT_SOURCE_DIR}/tests/peers
                                                       ${PROJECT_SOURCE_DIR}/tests/support)
  target_compile_definitions(test_requests_e2e PRIVATE VESK_TESTSCRAMBLE_LIB="$<TARGET_FILE:vesk_testscramble>")
  add_dependencies(test_requests_e2e tamb vesk_testscramble)
endif()
