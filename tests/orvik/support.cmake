# Shared test helpers (log_capture.h).
target_include_directories(test_orvik PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
