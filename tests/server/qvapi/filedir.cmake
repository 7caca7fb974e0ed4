# The directory listing against a temporary fixture.
vesk_add_gtest(test_implfiledir
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_implfiledir.cpp
  LIBS vesk_executors vesk_catalogue)
