# The foundation library vesk_frame: object stream, transported object model,
# transport registry, internal checks and the session login record, with the
# debug log (vesk_pkglog) and the strings and lists (vesk_strings).
add_library(vesk_frame STATIC
  ${CMAKE_CURRENT_LIST_DIR}/obstream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PTransport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PCommand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SessionLogin.cpp)
target_include_directories(vesk_frame PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vesk_frame PUBLIC vesk_strings vesk_pkglog vesk_include vesk_wire)
vesk_fuzz_coverage(vesk_frame)
