# The request executors (vesk_executors): the operations the catalogue
# declares for them, one unit per area (see ImplCommon.h for how a catalogue
# class finds its executor), and the checked view of the agent's records.
# An object library, like the catalogue, so that every definition reaches the
# programs that link it.
set(VESK_EXECUTOR_UNITS
  ImplCommon.cpp
  ImplFile.cpp
  ImplFileDir.cpp
  ImplGroup.cpp
  ImplGroupList.cpp
  ImplGroupMember.cpp
  ImplHost.cpp
  ImplInet.cpp
  ImplLabel.cpp
  ImplMisc.cpp
  ImplRegacl.cpp
  ImplResource.cpp
  ImplResourceCmds.cpp
  ImplStart.cpp
  ImplUntouchable.cpp
  ImplUser.cpp
  QVAudit.cpp
  QvView.cpp)
list(TRANSFORM VESK_EXECUTOR_UNITS PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
add_library(vesk_executors OBJECT ${VESK_EXECUTOR_UNITS})
target_include_directories(vesk_executors PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vesk_executors PUBLIC vesk_catalogue vesk_agent vesk_auditlog tamb_core crypt)
