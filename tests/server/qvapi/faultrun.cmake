# The randomised fault run: scripted sessions against the in-process fake
# agent's store, one fault each, the store's invariant checked after each.
vesk_add_gtest(test_faultrun
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_faultrun.cpp
  LIBS vesk_catalogue vesk_executors vesk_fakeagentlink vesk_platform)
