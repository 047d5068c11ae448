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

# tavrel_fragment_test(<target> [IN_FOLDERS [AND_TOP]] [LIBS ...] [FILTER <gtest filter>]): one suite made
# of the directory's fragments; FILTER as for tavrel_add_test. IN_FOLDERS: the fragments sit in the
# directory's folders, beside their sources, and are read in the order of their own names, so
# that a move between folders leaves the compile batches of a grouped folder as they were;
# AND_TOP reads the directory's own fragments with them, for the code a library keeps at its top.
macro(tavrel_fragment_test target)
  cmake_parse_arguments(_TFT "IN_FOLDERS;AND_TOP" "FILTER" "LIBS" ${ARGN})
  set(_tft_patterns "${CMAKE_CURRENT_SOURCE_DIR}/*.cmake")
  if(_TFT_IN_FOLDERS)
    set(_tft_patterns "${CMAKE_CURRENT_SOURCE_DIR}/*/*.cmake")
    if(_TFT_AND_TOP)
      list(APPEND _tft_patterns "${CMAKE_CURRENT_SOURCE_DIR}/*.cmake")
    endif()
  endif()
  file(GLOB _tavrel_fragments CONFIGURE_DEPENDS ${_tft_patterns})
  if(_tavrel_fragments)
    if(_TFT_FILTER)
      tavrel_add_test(${target} LIBS ${_TFT_LIBS} FILTER "${_TFT_FILTER}")
    else()
      tavrel_add_test(${target} LIBS ${_TFT_LIBS})
    endif()
    set(_tft_keyed "")
    foreach(_f IN LISTS _tavrel_fragments)
      get_filename_component(_tft_name "${_f}" NAME)
      list(APPEND _tft_keyed "${_tft_name}|${_f}")
    endforeach()
    list(SORT _tft_keyed)
    foreach(_f IN LISTS _tft_keyed)
      string(REGEX REPLACE "^[^|]*\\|" "" _f "${_f}")
      include("${_f}")
    endforeach()
  endif()
endmacro()
