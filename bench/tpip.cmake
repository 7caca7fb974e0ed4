# Secure-transport benchmark: an encrypted session against the raw cipher,
# and one request through the request loop against a raw TCP ping-pong.
add_executable(bench_tpip ${CMAKE_CURRENT_LIST_DIR}/tpip_bench.cpp)
target_link_libraries(bench_tpip PRIVATE tamb_core tamb_net tamb_tpip pkg_tpip pkg_sec pkg_net
  vesk_catalogue vesk_executors benchmark::benchmark Threads::Threads)
target_include_directories(bench_tpip PRIVATE ${PROJECT_SOURCE_DIR}/tests)
