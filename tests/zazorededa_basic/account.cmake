target_sources(test_zazorededa_basic PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/address_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/account_test.cpp)
