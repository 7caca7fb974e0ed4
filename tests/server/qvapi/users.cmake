# Session start and end, users on both sides: against the in-process fake
# agent, with host accounts through the NSS wrapper (the test binaries run
# themselves again with it preloaded).
vesk_add_gtest(test_implstart
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_implstart.cpp
  LIBS vesk_catalogue vesk_executors vesk_fakeagentlink crypt)
vesk_add_gtest(test_impluser
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_impluser.cpp
  LIBS vesk_catalogue vesk_executors vesk_fakeagentlink)
