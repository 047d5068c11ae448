# The node core object, one unit per concern.
target_sources(zazorededa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/zazorededa_core.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zazorededa_core_interfaces.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zazorededa_core_pool_events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zazorededa_core_tx_intake.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zazorededa_core_block_queries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zazorededa_core_init.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zazorededa_core_updates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zazorededa_core_idle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zazorededa_core_blocks.cpp)
target_link_libraries(zazorededa_core PUBLIC Boost::filesystem)
