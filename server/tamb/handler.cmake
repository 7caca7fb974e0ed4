# Network handler (first stage: no session set-up yet).
add_library(tamb_net STATIC ${CMAKE_CURRENT_LIST_DIR}/TAMBnetHandler.cpp)
target_include_directories(tamb_net PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tamb_net PUBLIC vesk_frame)
