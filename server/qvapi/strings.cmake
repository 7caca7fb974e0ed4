# Strings and lists: part of the foundation library vesk_frame.
target_sources(vesk_frame PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PString.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PStringArray.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PCollect.cpp)
target_include_directories(vesk_frame PUBLIC ${CMAKE_CURRENT_LIST_DIR})
