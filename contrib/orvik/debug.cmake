# Lock-debugging delay shared by the chain side.
target_sources(orvik PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/debug_lock_sleep.cpp)
