target_sources(hardforks PRIVATE ${CMAKE_CURRENT_LIST_DIR}/hardforks.cpp)
