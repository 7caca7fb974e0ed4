# bench_audit: the audit query over a generated log against reading the file.
add_executable(bench_audit ${CMAKE_CURRENT_LIST_DIR}/bench_audit.cpp ${PROJECT_SOURCE_DIR}/tests/peers/auditwriter.cpp)
target_include_directories(bench_audit PRIVATE ${PROJECT_SOURCE_DIR}/tests/peers)
target_link_libraries(bench_audit PRIVATE vesk_executors vesk_catalogue benchmark::benchmark)
