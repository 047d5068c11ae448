# A directory shared by several areas keeps one CMake fragment per area (<area>.cmake),
# each adding its own sources to the directory's target.
include_guard(GLOBAL)

# tavrel_include_fragments([<pattern>]): includes the fragments the pattern (default *.cmake) finds under the
# directory, in name order.
macro(tavrel_include_fragments)
  set(_tavrel_fragment_pattern "*.cmake")
  if(${ARGC} GREATER 0)
    set(_tavrel_fragment_pattern "${ARGV0}")
  endif()
  file(GLOB _tavrel_fragments CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${_tavrel_fragment_pattern}")
  list(SORT _tavrel_fragments)
  foreach(_f IN LISTS _tavrel_fragments)
    include("${_f}")
  endforeach()
endmacro()

# tavrel_fragment_library(<target> [IN_FOLDERS] [PUBLIC_LIBS ...]): a library (static unless TAVREL_SHARED_LIBS)
# made of the directory's fragments; it exists only once some fragment is there. IN_FOLDERS: the directory is
# split into one folder per job, each with its fragments beside its sources.
macro(tavrel_fragment_library target)
  cmake_parse_arguments(_TFL "IN_FOLDERS" "" "PUBLIC_LIBS" ${ARGN})
  set(_tfl_pattern "*.cmake")
  if(_TFL_IN_FOLDERS)
    set(_tfl_pattern "*/*.cmake")
  endif()
  file(GLOB _tavrel_fragments CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${_tfl_pattern}")
  if(_tavrel_fragments)
    add_library(${target} ${TAVREL_LIBRARY_KIND})
    target_include_directories(${target} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/..")
    target_link_libraries(${target} PUBLIC ${_TFL_PUBLIC_LIBS})
    tavrel_include_fragments("${_tfl_pattern}")
  endif()
endmacro()

# tavrel_fragment_test(<target> [LIBS ...] [FILTER <gtest filter>]): one suite made of the
# directory's fragments; FILTER as for tavrel_add_test.
macro(tavrel_fragment_test target)
  cmake_parse_arguments(_TFT "" "FILTER" "LIBS" ${ARGN})
  file(GLOB _tavrel_fragments CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cmake")
  if(_tavrel_fragments)
    if(_TFT_FILTER)
      tavrel_add_test(${target} LIBS ${_TFT_LIBS} FILTER "${_TFT_FILTER}")
    else()
      tavrel_add_test(${target} LIBS ${_TFT_LIBS})
    endif()
    tavrel_include_fragments()
  endif()
endmacro()
