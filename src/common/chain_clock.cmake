# The replaceable clock of the chain side.
target_sources(common PRIVATE ${CMAKE_CURRENT_LIST_DIR}/chain_clock.cpp)
target_link_libraries(common PUBLIC Boost::thread Boost::chrono)
