# bench_agent: decoding an agent reply against raw libtirpc decoding.
add_executable(bench_agent ${CMAKE_CURRENT_LIST_DIR}/bench_agent.cpp)
target_link_libraries(bench_agent PRIVATE vesk_nlang benchmark::benchmark)
