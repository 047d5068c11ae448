# easylogging++ ships as a header and a source file to compile into one library.
find_path(EasyloggingPP_INCLUDE_DIR NAMES easylogging++.h)
find_file(EasyloggingPP_SOURCE NAMES easylogging++.cc HINTS "${EasyloggingPP_INCLUDE_DIR}")
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(EasyloggingPP REQUIRED_VARS EasyloggingPP_INCLUDE_DIR EasyloggingPP_SOURCE)
mark_as_advanced(EasyloggingPP_INCLUDE_DIR EasyloggingPP_SOURCE)
