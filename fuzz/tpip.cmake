# Fuzz targets of the secure transport: the parcel reader (with the stream,
# message and out-of-band paths behind it) and the core-message and method
# data decoders. The transport's sources are built into each target so that
# the fuzzer sees their coverage.
get_target_property(_tpip_srcs pkg_tpip SOURCES)
get_target_property(_tpip_dir pkg_tpip SOURCE_DIR)
set(_tpip_fuzz_srcs)
foreach(_s ${_tpip_srcs})
  list(APPEND _tpip_fuzz_srcs ${_tpip_dir}/${_s})
endforeach()
foreach(_tpip_fuzz tpip_parcel tpip_coremsg)
  add_executable(fuzz_${_tpip_fuzz} ${CMAKE_CURRENT_LIST_DIR}/fuzz_${_tpip_fuzz}.cpp
                 ${_tpip_fuzz_srcs} ${PROJECT_SOURCE_DIR}/server/tamb/TPIPexchangeTAMB.cpp)
  target_include_directories(fuzz_${_tpip_fuzz} PRIVATE ${_tpip_dir}/tpip
                             ${PROJECT_SOURCE_DIR}/server/tamb)
  target_compile_options(fuzz_${_tpip_fuzz} PRIVATE ${VESK_FUZZ_TARGET_FLAGS})
  target_link_options(fuzz_${_tpip_fuzz} PRIVATE ${VESK_FUZZ_TARGET_FLAGS})
  target_link_libraries(fuzz_${_tpip_fuzz} PRIVATE pkg_sec pkg_net vesk_frame)
endforeach()
