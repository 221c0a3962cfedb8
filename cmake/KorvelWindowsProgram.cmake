# korvel_windows_program(target "description"): on Windows, gives a program
# its icon, version resource and manifest. Nothing elsewhere.
function(korvel_windows_program target description)
  if(NOT WIN32)
    return()
  endif()
  set(program_name ${target})
  set(program_description "${description}")
  set(program_icon ${KORVEL_WINDOWS_ICON})
  set(program_manifest ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.manifest.in ${program_manifest} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.rc.in
    ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}.rc PROPERTIES
    OBJECT_DEPENDS "${program_icon};${program_manifest}")
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  add_dependencies(${target} korvel_windows_icon)
endfunction()

# A static Qt adds the registrations of its default plugins to every target
# that links Qt Gui; a static library's copies are never linked and only cost
# build time, so they go: the programs keep theirs.
function(korvel_plugins_in_programs_only directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      set_target_properties(${target} PROPERTIES QT_NO_PLUGINS ON)
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    korvel_plugins_in_programs_only(${subdirectory})
  endforeach()
endfunction()
