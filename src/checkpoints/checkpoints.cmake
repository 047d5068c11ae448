target_sources(checkpoints PRIVATE ${CMAKE_CURRENT_LIST_DIR}/checkpoints.cpp ${CMAKE_CURRENT_LIST_DIR}/checkpoint_records.cpp)
