# Object stream benchmark (memcpy of the same bytes is the yardstick).
add_executable(bench_obtrans ${CMAKE_CURRENT_LIST_DIR}/obtrans_bench.cpp)
target_include_directories(bench_obtrans PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(bench_obtrans PRIVATE vesk_frame benchmark::benchmark)
