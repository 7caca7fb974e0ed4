# Groups and group membership against the fake agent's store.
vesk_add_gtest(test_implgroup
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_implgrouplist.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_implgroup.cpp
  LIBS vesk_executors vesk_catalogue vesk_fakeagentlink)
