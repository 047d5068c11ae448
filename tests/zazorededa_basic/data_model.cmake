target_sources(test_zazorededa_basic PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tx_block_test.cpp)
target_sources(test_zazorededa_basic PRIVATE ${CMAKE_CURRENT_LIST_DIR}/money_test.cpp)
target_sources(test_zazorededa_basic PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tx_extra_test.cpp)
target_sources(test_zazorededa_basic PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tx_checks_test.cpp)
