# The manager's fee arithmetic and input checks, run in the pool's suite on its fixture
# (read after the pool's fragment, which makes the suite).
target_sources(test_tx_pool PRIVATE ${CMAKE_CURRENT_LIST_DIR}/fee_arith_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input_checks_test.cpp)
