# bench_groups: the group list against decoding and sorting the same replies.
add_executable(bench_groups ${CMAKE_CURRENT_LIST_DIR}/bench_groups.cpp)
target_link_libraries(bench_groups PRIVATE vesk_executors vesk_catalogue vesk_fakeagentlink benchmark::benchmark)
