# Logging layer over Debian's easylogging++, compiled once here with the same
# ELPP_* definitions every includer sees.
target_sources(orvik PRIVATE
  src/log.cpp
  src/log_filter.cpp
  src/log_output.cpp
  ${EasyloggingPP_SOURCE})
target_include_directories(orvik PRIVATE ${EasyloggingPP_INCLUDE_DIR})
target_compile_definitions(orvik PUBLIC
  ELPP_THREAD_SAFE
  ELPP_UTC_DATETIME
  ELPP_NO_DEFAULT_LOG_FILE
  ELPP_DISABLE_DEFAULT_CRASH_HANDLING
  ELPP_NO_CHECK_MACROS
  ELPP_DISABLE_LOG_FILE_FROM_ARG)
# The package's own sources are not ours to warn about.
set_source_files_properties(${EasyloggingPP_SOURCE} PROPERTIES COMPILE_OPTIONS "-w")
