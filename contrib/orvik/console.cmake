# Console command table, read-eval loop with its input thread, scope-leave handlers, and the
# buffer every reader of standard input takes its lines from.
target_sources(orvik PRIVATE src/console_handler.cpp src/input_line_buffer.cpp)
target_link_libraries(orvik PUBLIC Boost::thread)
