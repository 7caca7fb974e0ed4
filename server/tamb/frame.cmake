# The request loop and server control (tamb_core) and the server executable.
add_library(tamb_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/TAMBloop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TAMBserverControl.cpp)
target_include_directories(tamb_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tamb_core PUBLIC vesk_frame tamb_net)

add_executable(tamb ${CMAKE_CURRENT_LIST_DIR}/tamb.cpp)
target_link_libraries(tamb PRIVATE tamb_core tamb_net vesk_frame)
# The protocol classes register themselves and their executors define what
# they do; both are object libraries, linked in whole.
target_link_libraries(tamb PRIVATE vesk_catalogue vesk_executors)
