# A directory shared by several areas keeps one CMake fragment per area (<area>.cmake),
# each adding its own sources to the directory's target; this includes them all.
include_guard(GLOBAL)
macro(tavrel_include_fragments)
  file(GLOB _tavrel_fragments CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cmake")
  list(SORT _tavrel_fragments)
  foreach(_f IN LISTS _tavrel_fragments)
    include("${_f}")
  endforeach()
endmacro()
