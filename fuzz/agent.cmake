# Fuzz targets of the agent gateway: the reply decoder and the ini reader.
add_executable(fuzz_agentreply ${CMAKE_CURRENT_LIST_DIR}/fuzz_agentreply.cpp)
target_link_libraries(fuzz_agentreply PRIVATE vesk_nlang)
add_executable(fuzz_ini ${CMAKE_CURRENT_LIST_DIR}/fuzz_ini.cpp)
target_link_libraries(fuzz_ini PRIVATE vesk_generic)
foreach(t fuzz_agentreply fuzz_ini)
  target_compile_options(${t} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${t} PRIVATE -fsanitize=fuzzer,address,undefined)
endforeach()
# The decoder and the ini reader live in these libraries: give them coverage
# and the sanitizers in the fuzz build too.
vesk_fuzz_coverage(vesk_nlang)
vesk_fuzz_coverage(vesk_generic)
