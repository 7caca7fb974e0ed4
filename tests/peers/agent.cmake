# Test peers of the agent gateway: the test scrambler library, the fake
# agent (library for in-process use, executable fake_agent) and the peer of
# the kernel channel's test backend (library and executable fake_kchan).
add_library(vesk_testscramble SHARED ${CMAKE_CURRENT_LIST_DIR}/testscramble.cpp)
set_target_properties(vesk_testscramble PROPERTIES CXX_VISIBILITY_PRESET hidden)

add_library(vesk_fakeagent STATIC
  ${CMAKE_CURRENT_LIST_DIR}/fakeagent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fakeagent_script.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fakestore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fakestore_seed.cpp)
target_include_directories(vesk_fakeagent PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vesk_fakeagent PUBLIC vesk_nlang vesk_generic Threads::Threads)
# The fake agent in process, under the agent connection's link.
add_library(vesk_fakeagentlink STATIC ${CMAKE_CURRENT_LIST_DIR}/fakeagentlink.cpp)
target_include_directories(vesk_fakeagentlink PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vesk_fakeagentlink PUBLIC vesk_fakeagent vesk_agent)
add_executable(fake_agent ${CMAKE_CURRENT_LIST_DIR}/fakeagent_main.cpp)
target_link_libraries(fake_agent PRIVATE vesk_fakeagent)

add_library(vesk_fakekchan STATIC ${CMAKE_CURRENT_LIST_DIR}/fakekchan.cpp)
target_include_directories(vesk_fakekchan PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vesk_fakekchan PUBLIC vesk_saferoute vesk_wire Threads::Threads)
add_executable(fake_kchan ${CMAKE_CURRENT_LIST_DIR}/fakekchan_main.cpp)
target_link_libraries(fake_kchan PRIVATE vesk_fakekchan)
