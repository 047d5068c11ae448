# Command-line option descriptors and the yes/no answer tests.
target_sources(common PRIVATE command_line.cpp)
target_link_libraries(common PUBLIC Boost::program_options)
