# Object stream, transported object model, transport registry, internal
# checks and the session login record: part of the foundation library vesk_frame.
target_sources(vesk_frame PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/obstream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PTransport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PCommand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SessionLogin.cpp)
target_include_directories(vesk_frame PUBLIC ${CMAKE_CURRENT_LIST_DIR})
