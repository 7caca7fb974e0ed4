# Fuzz target of the object-stream reader (with every registered class).
add_executable(fuzz_obtrans ${CMAKE_CURRENT_LIST_DIR}/fuzz_obtrans.cpp)
target_compile_options(fuzz_obtrans PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(fuzz_obtrans PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(fuzz_obtrans PRIVATE vesk_frame)
if(TARGET vesk_catalogue)
  # The catalogue's database classes take their Fill and BuildProps from the
  # executors.
  target_link_libraries(fuzz_obtrans PRIVATE vesk_catalogue vesk_executors)
endif()
# The protocol classes' Serialize code is what the reader runs: give it
# coverage and the sanitizers in the fuzz build too.
if(TARGET vesk_catalogue)
  target_compile_options(vesk_catalogue PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
endif()
