find_path(RandomX_INCLUDE_DIR NAMES randomx.h)
find_library(RandomX_LIBRARY NAMES randomx)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(RandomX REQUIRED_VARS RandomX_INCLUDE_DIR RandomX_LIBRARY)
if(RandomX_FOUND AND NOT TARGET randomx::randomx)
  add_library(randomx::randomx UNKNOWN IMPORTED GLOBAL)
  set_target_properties(randomx::randomx PROPERTIES
    IMPORTED_LOCATION "${RandomX_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${RandomX_INCLUDE_DIR}")
endif()
mark_as_advanced(RandomX_INCLUDE_DIR RandomX_LIBRARY)
