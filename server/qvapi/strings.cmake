# Strings and lists (vesk_strings), part of the foundation (vesk_frame); the
# list classes' header is in include/. They use the internal check of the
# object model, which in turn uses them.
add_library(vesk_strings STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PString.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PStringArray.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PCollect.cpp)
target_include_directories(vesk_strings PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vesk_strings PUBLIC vesk_include vesk_frame)
vesk_fuzz_coverage(vesk_strings)
