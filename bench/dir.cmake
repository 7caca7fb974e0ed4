# bench_dir: the directory listing against a bare readdir + stat loop.
add_executable(bench_dir ${CMAKE_CURRENT_LIST_DIR}/bench_dir.cpp)
target_link_libraries(bench_dir PRIVATE vesk_executors vesk_catalogue benchmark::benchmark)
