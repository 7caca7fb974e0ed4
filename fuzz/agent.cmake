# Fuzz targets of the agent gateway: the reply decoder (small and large
# replies), the channel's frame receiver, the ini reader and the
# kernel-channel identity replies.
add_executable(fuzz_agentreply ${CMAKE_CURRENT_LIST_DIR}/fuzz_agentreply.cpp)
target_link_libraries(fuzz_agentreply PRIVATE vesk_nlang)
add_executable(fuzz_agentbig ${CMAKE_CURRENT_LIST_DIR}/fuzz_agentbig.cpp)
target_link_libraries(fuzz_agentbig PRIVATE vesk_agent)
add_executable(fuzz_agentframe ${CMAKE_CURRENT_LIST_DIR}/fuzz_agentframe.cpp)
target_link_libraries(fuzz_agentframe PRIVATE vesk_veskdlibs)
add_executable(fuzz_ini ${CMAKE_CURRENT_LIST_DIR}/fuzz_ini.cpp)
target_link_libraries(fuzz_ini PRIVATE vesk_generic)
add_executable(fuzz_kchan ${CMAKE_CURRENT_LIST_DIR}/fuzz_kchan.cpp)
target_link_libraries(fuzz_kchan PRIVATE vesk_saferoute)
foreach(t fuzz_agentreply fuzz_agentbig fuzz_agentframe fuzz_ini fuzz_kchan)
  target_compile_options(${t} PRIVATE ${VESK_FUZZ_TARGET_FLAGS})
  target_link_options(${t} PRIVATE ${VESK_FUZZ_TARGET_FLAGS})
endforeach()
# The code under test lives in these libraries: give them coverage and the
# sanitizers in the fuzz build too.
foreach(lib vesk_nlang vesk_generic vesk_veskdlibs vesk_saferoute vesk_agent)
  vesk_fuzz_coverage(${lib})
endforeach()
