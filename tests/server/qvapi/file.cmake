# File records, programs and secured files against the fake agent's store.
vesk_add_gtest(test_implfile
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_implfile.cpp
  LIBS vesk_executors vesk_catalogue vesk_fakeagentlink)
