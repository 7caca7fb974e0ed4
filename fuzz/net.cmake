# Fuzz targets of the network and set-up packages: the package-address
# parser, the start-up file reader and the controlling process's frames.
foreach(_net_fuzz pkgaddr ssufile ctlframes)
  add_executable(fuzz_${_net_fuzz} ${CMAKE_CURRENT_LIST_DIR}/fuzz_${_net_fuzz}.cpp)
  target_compile_options(fuzz_${_net_fuzz} PRIVATE ${VESK_FUZZ_TARGET_FLAGS})
  target_link_options(fuzz_${_net_fuzz} PRIVATE ${VESK_FUZZ_TARGET_FLAGS})
endforeach()
target_link_libraries(fuzz_pkgaddr PRIVATE pkg_net)
target_link_libraries(fuzz_ssufile PRIVATE pkg_ssu pkg_net)
target_link_libraries(fuzz_ctlframes PRIVATE pkg_ssu pkg_net)
# The set-up package's dialogue code: coverage and sanitizers as well.
vesk_fuzz_coverage(pkg_ssu)
