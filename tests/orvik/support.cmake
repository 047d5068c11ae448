# Shared test helpers: log_capture.h, and the regular-expression checks every
# suite links instead of compiling std::regex itself.
target_include_directories(test_orvik PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
add_library(test_text_match STATIC ${CMAKE_CURRENT_LIST_DIR}/support/text_match.cpp)
target_include_directories(test_text_match PUBLIC ${CMAKE_CURRENT_LIST_DIR}/support)
target_link_libraries(test_orvik PRIVATE test_text_match)

# Preloaded by tests that make fsync fail (fsync_fault_shim.c). No sanitizers: it is
# loaded before the ASan runtime, which those tests tell ASan to accept.
add_library(test_fsync_fault_shim SHARED ${CMAKE_SOURCE_DIR}/tests/support/fsync_fault_shim.c)
target_compile_options(test_fsync_fault_shim PRIVATE -fno-sanitize=all)
target_link_options(test_fsync_fault_shim PRIVATE -fno-sanitize=all)
target_link_libraries(test_fsync_fault_shim PRIVATE ${CMAKE_DL_LIBS})

# Preloaded by tests that must reach a rule measured in minutes of wall time
# (clock_ahead_shim.c); built like the fsync shim.
add_library(test_clock_ahead_shim SHARED ${CMAKE_SOURCE_DIR}/tests/support/clock_ahead_shim.c)
target_compile_options(test_clock_ahead_shim PRIVATE -fno-sanitize=all)
target_link_options(test_clock_ahead_shim PRIVATE -fno-sanitize=all)
target_link_libraries(test_clock_ahead_shim PRIVATE ${CMAKE_DL_LIBS})
