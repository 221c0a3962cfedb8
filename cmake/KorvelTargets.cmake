# korvel_source_paths(target): the target names the project's headers by
# their path from the source root ("updater/updater.h"); a library passes
# the path on to whoever links it.
function(korvel_source_paths target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  elseif(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
  else()
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  endif()
endfunction()

# korvel_forbid_links(target forbidden...): fails the configuration when
# `target` reaches one of the forbidden libraries through any chain of its
# link libraries. Called once every target exists: a link to a target made
# later would otherwise go unseen.
function(korvel_forbid_links target)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "korvel_forbid_links: no target ${target}")
  endif()
  set(pending ${target})
  set(seen)
  while(NOT "${pending}" STREQUAL "")
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    if(current IN_LIST ARGN)
      message(FATAL_ERROR "${target} must not link ${current}")
    endif()
    get_target_property(imported ${current} IMPORTED)
    get_target_property(type ${current} TYPE)
    if(imported OR type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(links ${current} LINK_LIBRARIES)
    endif()
    if(NOT links) # no link libraries: <var>-NOTFOUND
      continue()
    endif()
    foreach(link IN LISTS links)
      # $<LINK_ONLY:name> is how CMake records a private dependency of a static library.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      list(APPEND pending ${link})
    endforeach()
  endwhile()
endfunction()
