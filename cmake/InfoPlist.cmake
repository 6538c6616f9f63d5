# Every deliverable carries its information property list in an ELF section named .info_plist.
set(DESKHAND_DISPLAY_NAME "Deskhand")
set(DESKHAND_ID_PREFIX "org.deskhand")

function(deskhand_info_plist target)
  set(PLIST_EXECUTABLE ${target})
  set(PLIST_IDENTIFIER "${DESKHAND_ID_PREFIX}.${target}")
  set(PLIST_DISPLAY_NAME "${DESKHAND_DISPLAY_NAME}")
  set(out ${CMAKE_BINARY_DIR}/info-plist/${target}_info_plist.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/info_plist.cpp.in ${out} @ONLY)
  target_sources(${target} PRIVATE ${out})
endfunction()
