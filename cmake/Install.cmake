# Where an installation puts things. The programs are helpers that a host application starts, not
# commands for a shell, so they go to a folder of their own under libexec; the scenario runners
# sit beside them for the host's own tests.
include(GNUInstallDirs)
set(DESKHAND_HELPER_DIR ${CMAKE_INSTALL_LIBEXECDIR}/deskhand)

# Every program and scenario runner calls this next to its add_executable.
# The package test checks that the package holds exactly these.
function(deskhand_install_helper target)
  install(TARGETS ${target} RUNTIME DESTINATION ${DESKHAND_HELPER_DIR})
  set_property(GLOBAL APPEND PROPERTY DESKHAND_INSTALLED_HELPERS ${target})
endfunction()

# A module that a program opens at run time, installed beside the programs, where they look for it.
function(deskhand_install_module target)
  install(TARGETS ${target} LIBRARY DESTINATION ${DESKHAND_HELPER_DIR})
  set_property(GLOBAL APPEND PROPERTY DESKHAND_INSTALLED_HELPERS ${target}.so)
endfunction()
