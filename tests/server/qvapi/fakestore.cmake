# The fake agent's object store: its semantics through the command builder
# and the in-process link, and the fake_agent executable with a seed file.
vesk_add_gtest(test_fakestore
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_fakestore.cpp
  LIBS vesk_fakeagentlink)
