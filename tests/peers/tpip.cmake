# Test client of the secure transport (OpenSSL libcrypto and zlib only).
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
add_library(tpip_test_client STATIC ${CMAKE_CURRENT_LIST_DIR}/tpipclient.cpp)
target_include_directories(tpip_test_client PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# The single-block DES calls are the deprecated low-level API, which is the
# plainest way to get raw DES and EDE blocks out of libcrypto.
target_compile_definitions(tpip_test_client PRIVATE OPENSSL_SUPPRESS_DEPRECATED)
target_link_libraries(tpip_test_client PUBLIC OpenSSL::Crypto ZLIB::ZLIB)
