# The manager's output rules and ring expansion, in the folder's own suite.
target_sources(test_zazorededa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/tx_output_checks_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ring_expansion_test.cpp)
target_include_directories(test_zazorededa_core PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
