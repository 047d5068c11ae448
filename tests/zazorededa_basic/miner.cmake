target_sources(test_zazorededa_basic PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/nonce_search_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/miner_control_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/miner_worker_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/miner_background_test.cpp)
