# Windows: every program carries the manifest, the application icon (drawn from the artwork at
# build time, so that Explorer shows it) and the version information: ui/win32/program.rc.in.
enable_language(RC)
set(_vantor_ico ${CMAKE_BINARY_DIR}/vantor-upgrade.ico)
add_custom_command(
  OUTPUT ${_vantor_ico}
  COMMAND vantor-make-ico ${_vantor_ico}
  DEPENDS vantor-make-ico
  COMMENT "Drawing the application icon"
  VERBATIM)
add_custom_target(vantor_app_icon DEPENDS ${_vantor_ico})

# vantor_win32_resources(TARGET DESCRIPTION): manifest, icon and version information of one
# program, whichever folder defines it.
function(vantor_win32_resources target description)
  set(VANTOR_RC_PROGRAM ${target})
  set(VANTOR_RC_DESCRIPTION "${description}")
  set(VANTOR_RC_MANIFEST ${PROJECT_SOURCE_DIR}/ui/win32/vantor-upgrade.manifest)
  set(VANTOR_RC_ICON ${_vantor_ico})
  set(_rc ${CMAKE_BINARY_DIR}/resources/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/ui/win32/program.rc.in ${_rc} @ONLY)
  set_source_files_properties(${_rc} PROPERTIES OBJECT_DEPENDS "${_vantor_ico};${VANTOR_RC_MANIFEST}")
  target_sources(${target} PRIVATE ${_rc})
  add_dependencies(${target} vantor_app_icon)
  # For the tests that read the description back from the built program.
  set_target_properties(${target} PROPERTIES VANTOR_FILE_DESCRIPTION "${description}")
endfunction()
