# Secure-transport benchmark: an encrypted session against the raw cipher.
add_executable(bench_tpip ${CMAKE_CURRENT_LIST_DIR}/tpip_bench.cpp)
target_link_libraries(bench_tpip PRIVATE pkg_tpip pkg_sec pkg_net benchmark::benchmark Threads::Threads)
target_include_directories(bench_tpip PRIVATE ${PROJECT_SOURCE_DIR}/tests)
