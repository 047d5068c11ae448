# The credit books of paid daemon calls.
target_sources(test_wallet PRIVATE ${CMAKE_CURRENT_LIST_DIR}/rpc_accounting_test.cpp)
