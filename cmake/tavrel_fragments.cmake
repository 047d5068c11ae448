# A directory shared by several areas keeps one CMake fragment per area (<area>.cmake),
# each adding its own sources to the directory's target.
include_guard(GLOBAL)

macro(tavrel_include_fragments)
  file(GLOB _tavrel_fragments CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cmake")
  list(SORT _tavrel_fragments)
  foreach(_f IN LISTS _tavrel_fragments)
    include("${_f}")
  endforeach()
endmacro()

# tavrel_fragment_library(<target> [PUBLIC_LIBS ...]): a library (static unless TAVREL_SHARED_LIBS) made of the
# directory's fragments; it exists only once some fragment is there.
macro(tavrel_fragment_library target)
  cmake_parse_arguments(_TFL "" "" "PUBLIC_LIBS" ${ARGN})
  file(GLOB _tavrel_fragments CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cmake")
  if(_tavrel_fragments)
    add_library(${target} ${TAVREL_LIBRARY_KIND})
    target_include_directories(${target} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/..")
    target_link_libraries(${target} PUBLIC ${_TFL_PUBLIC_LIBS})
    tavrel_include_fragments()
  endif()
endmacro()

# tavrel_fragment_test(<target> [LIBS ...]): one suite made of the directory's fragments.
macro(tavrel_fragment_test target)
  cmake_parse_arguments(_TFT "" "" "LIBS" ${ARGN})
  file(GLOB _tavrel_fragments CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cmake")
  if(_tavrel_fragments)
    tavrel_add_test(${target} LIBS ${_TFT_LIBS})
    tavrel_include_fragments()
  endif()
endmacro()
