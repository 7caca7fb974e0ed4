# Fuzz target of the object-stream reader (with every registered class).
add_executable(fuzz_obtrans ${CMAKE_CURRENT_LIST_DIR}/fuzz_obtrans.cpp)
target_compile_options(fuzz_obtrans PRIVATE ${VESK_FUZZ_TARGET_FLAGS})
target_link_options(fuzz_obtrans PRIVATE ${VESK_FUZZ_TARGET_FLAGS})
# The catalogue's database classes take their Fill and BuildProps from the
# executors.
target_link_libraries(fuzz_obtrans PRIVATE vesk_frame vesk_catalogue vesk_executors)
# The protocol classes' Serialize code is what the reader runs: give it
# coverage and the sanitizers in the fuzz build too.
target_compile_options(vesk_catalogue PRIVATE ${VESK_FUZZ_LIB_FLAGS})
