# bench_users: the user list of both sides against decoding and sorting the
# same agent replies.
add_executable(bench_users ${CMAKE_CURRENT_LIST_DIR}/bench_users.cpp)
target_link_libraries(bench_users PRIVATE vesk_catalogue vesk_executors vesk_fakeagent benchmark::benchmark)
