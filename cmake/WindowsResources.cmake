# Windows: every program carries the manifest, the application icon (drawn from the artwork at
# build time, so that Explorer shows it) and the version information: ui/win32/program.rc.in.
# The station window's programs carry the station's variant of the icon.
enable_language(RC)
set(_vantor_ico ${CMAKE_BINARY_DIR}/vantor-upgrade.ico)
set(_vantor_station_ico ${CMAKE_BINARY_DIR}/vantor-station.ico)
add_custom_command(
  OUTPUT ${_vantor_ico}
  COMMAND vantor-make-ico ${_vantor_ico}
  DEPENDS vantor-make-ico
  COMMENT "Drawing the application icon"
  VERBATIM)
add_custom_command(
  OUTPUT ${_vantor_station_ico}
  COMMAND vantor-make-ico --station ${_vantor_station_ico}
  DEPENDS vantor-make-ico
  COMMENT "Drawing the station window's icon"
  VERBATIM)
add_custom_target(vantor_app_icon DEPENDS ${_vantor_ico} ${_vantor_station_ico})

# vantor_win32_resources(TARGET DESCRIPTION [STATION]): manifest, icon and version information of
# one program, whichever folder defines it; STATION: the station window's icon.
function(vantor_win32_resources target description)
  set(VANTOR_RC_PROGRAM ${target})
  set(VANTOR_RC_DESCRIPTION "${description}")
  set(VANTOR_RC_MANIFEST ${PROJECT_SOURCE_DIR}/ui/win32/vantor-upgrade.manifest)
  set(VANTOR_RC_ICON ${_vantor_ico})
  if("STATION" IN_LIST ARGN)
    set(VANTOR_RC_ICON ${_vantor_station_ico})
  endif()
  set(_rc ${CMAKE_BINARY_DIR}/resources/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/ui/win32/program.rc.in ${_rc} @ONLY)
  set_source_files_properties(${_rc} PROPERTIES OBJECT_DEPENDS "${VANTOR_RC_ICON};${VANTOR_RC_MANIFEST}")
  target_sources(${target} PRIVATE ${_rc})
  add_dependencies(${target} vantor_app_icon)
  # For the tests that read the description back from the built program.
  set_target_properties(${target} PROPERTIES VANTOR_FILE_DESCRIPTION "${description}")
endfunction()
