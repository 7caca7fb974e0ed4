# Security package benchmark; OpenSSL and zlib serve only as the yardsticks.
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
add_executable(bench_pkgsec ${CMAKE_CURRENT_LIST_DIR}/pkgsec_bench.cpp)
target_link_libraries(bench_pkgsec PRIVATE pkg_sec OpenSSL::Crypto ZLIB::ZLIB benchmark::benchmark)
