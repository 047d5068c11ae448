target_sources(test_zazorededa_basic PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/address_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/account_test.cpp)
# Shared log capture helper (its folder is moving from tests/common to tests/support).
target_include_directories(test_zazorededa_basic PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/tests/common)
