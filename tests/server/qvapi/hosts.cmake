# Executors of hosts, terminals, network access rules, the services list,
# security labels and the settings record.
vesk_add_gtest(test_implinet
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_implinet.cpp
  LIBS vesk_executors vesk_catalogue vesk_fakeagentlink)
vesk_add_gtest(test_implvesk
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_implvesk.cpp
  LIBS vesk_executors vesk_catalogue vesk_fakeagentlink)
vesk_add_gtest(test_implhost
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_implhost.cpp
  LIBS vesk_executors vesk_catalogue vesk_fakeagentlink)
vesk_add_gtest(test_impllabel
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_impllabel.cpp
  LIBS vesk_executors vesk_catalogue vesk_fakeagentlink)
