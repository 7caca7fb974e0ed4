# Protocol object catalogue (vesk_catalogue): every command, answer, database
# object and record of the client protocol. An object library, so that each
# class's static self-registration reaches every program that links it.

# Operations whose executors are built later answer "... is not available";
# each executor drops its unit from this list when it lands.
set(VESK_CATALOGUE_PENDING
  catstub_files.cpp
  catstub_groups.cpp
  catstub_hosts.cpp
  catstub_inet.cpp
  catstub_labels.cpp)

set(_vesk_catalogue_sources
  catacl.cpp
  catalogue.cpp
  cataudit.cpp
  catblocks.cpp
  catconn.cpp
  catfile.cpp
  catgroup.cpp
  cathost.cpp
  catinet.cpp
  catlists.cpp
  catnotavail.cpp
  catrecords.cpp
  catrescmds.cpp
  catsession.cpp
  catsettings.cpp
  cattxobject.cpp
  cattxsimple.cpp
  catuser.cpp
  ${VESK_CATALOGUE_PENDING})
list(TRANSFORM _vesk_catalogue_sources PREPEND ${CMAKE_CURRENT_LIST_DIR}/)

add_library(vesk_catalogue OBJECT ${_vesk_catalogue_sources})
target_include_directories(vesk_catalogue PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vesk_catalogue PUBLIC vesk_frame)
