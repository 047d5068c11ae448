# Console command table, read-eval loop with its input thread, scope-leave handlers.
target_sources(orvik PRIVATE src/console_handler.cpp)
target_link_libraries(orvik PUBLIC Boost::thread)
