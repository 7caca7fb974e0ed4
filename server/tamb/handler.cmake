# Network handler and the plain session stream (tamb_net); the secure session
# it sets up is TAMBtpipSession (tamb_tpip).
add_library(tamb_net STATIC
  ${CMAKE_CURRENT_LIST_DIR}/TAMBnetHandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PKGNETStream.cpp)
target_include_directories(tamb_net PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tamb_net PUBLIC vesk_frame pkg_ssu pkg_net tamb_tpip)
