# Protocol object catalogue (vesk_catalogue): every command, answer, database
# object and record of the client protocol. An object library, so that each
# class's static self-registration reaches every program that links it.

set(_vesk_catalogue_sources
  catacl.cpp
  catalogue.cpp
  cataudit.cpp
  catconn.cpp
  catfile.cpp
  catgroup.cpp
  cathost.cpp
  catinet.cpp
  catlists.cpp
  catrecords.cpp
  catresourceclasses.cpp
  catresourcerequests.cpp
  catsession.cpp
  catsettings.cpp
  catsharedblocks.cpp
  cattxobject.cpp
  catuser.cpp)
list(TRANSFORM _vesk_catalogue_sources PREPEND ${CMAKE_CURRENT_LIST_DIR}/)

add_library(vesk_catalogue OBJECT ${_vesk_catalogue_sources})
target_include_directories(vesk_catalogue PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vesk_catalogue PUBLIC vesk_frame)
