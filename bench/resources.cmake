# bench_resources: a list request over many objects against decoding the
# agent's reply alone.
add_executable(bench_resources ${CMAKE_CURRENT_LIST_DIR}/bench_resources.cpp)
target_include_directories(bench_resources PRIVATE ${PROJECT_SOURCE_DIR}/tests/support ${PROJECT_SOURCE_DIR}/tests/peers)
target_link_libraries(bench_resources PRIVATE vesk_catalogue vesk_executors vesk_fakeagentlink benchmark::benchmark)
