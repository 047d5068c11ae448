target_sources(test_zazorededa_basic PRIVATE ${CMAKE_CURRENT_LIST_DIR}/reward_test.cpp)
