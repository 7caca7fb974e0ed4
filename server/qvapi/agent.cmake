# The agent gateway: connection, command builder, version probe.
add_library(vesk_agent STATIC
  ${CMAKE_CURRENT_LIST_DIR}/AgentComm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AgentLink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DovTree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/agentversion.cpp)
target_include_directories(vesk_agent PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vesk_agent PUBLIC vesk_frame vesk_nlang vesk_veskdlibs vesk_generic vesk_saferoute)
