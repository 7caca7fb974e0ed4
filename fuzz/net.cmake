# Fuzz targets of the network and set-up packages: the package-address
# parser and the start-up file reader.
foreach(_net_fuzz pkgaddr ssufile)
  add_executable(fuzz_${_net_fuzz} ${CMAKE_CURRENT_LIST_DIR}/fuzz_${_net_fuzz}.cpp)
  target_compile_options(fuzz_${_net_fuzz} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_${_net_fuzz} PRIVATE -fsanitize=fuzzer,address,undefined)
endforeach()
target_link_libraries(fuzz_pkgaddr PRIVATE pkg_net)
target_link_libraries(fuzz_ssufile PRIVATE pkg_ssu pkg_net)
