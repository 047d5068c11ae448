target_sources(test_common PRIVATE
  combinator_test.cpp
  notify_test.cpp
  numeric_test.cpp
  scope_timing_test.cpp
  pruning_test.cpp
  text_width_test.cpp
  threadpool_test.cpp
  value_format_test.cpp)
# crypto for the random stripe of the pruning tests.
target_link_libraries(test_common PRIVATE Boost::filesystem crypto)

# Stand-in for a user's notification program.
add_executable(notify_recorder notify_recorder.cpp)
add_dependencies(test_common notify_recorder)
target_compile_definitions(test_common PRIVATE NOTIFY_RECORDER="$<PATH:RELATIVE_PATH,$<TARGET_FILE:notify_recorder>,${CMAKE_BINARY_DIR}>")
