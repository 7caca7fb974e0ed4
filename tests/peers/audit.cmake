# Test writer of the audit log and the message file.
add_library(vesk_auditwriter STATIC ${CMAKE_CURRENT_LIST_DIR}/auditwriter.cpp)
target_include_directories(vesk_auditwriter PUBLIC ${CMAKE_CURRENT_LIST_DIR})
