# Secure half of the session: the stream over the secure transport, the
# server's key-exchange method, the KekConstant setting and the secure
# session set-up that the network handler calls.
add_library(tamb_tpip STATIC
  ${CMAKE_CURRENT_LIST_DIR}/TAMBkekConstant.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TAMBtpipSession.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TPIPexchangeTAMB.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TPIPStream.cpp)
target_include_directories(tamb_tpip PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# The KekConstant setting comes from the product's ini reader.
target_link_libraries(tamb_tpip PUBLIC pkg_tpip pkg_sec pkg_net vesk_frame vesk_generic vesk_wire)
