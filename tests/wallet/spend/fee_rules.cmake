# The engine's fee, weight, ring-size and priority rules: the estimates alone, the rules
# that read the daemon against the scripted stand-in, and against the real test node.
include(${CMAKE_SOURCE_DIR}/tests/support/test_chain_builder.cmake)
tavrel_add_test(test_wallet_fee_rules
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fee_rules_test.cpp ${CMAKE_CURRENT_LIST_DIR}/fee_rules_node_test.cpp
  LIBS wallet net daemon_standin test_chain_builder LABELS functional TIMEOUT 900)
target_include_directories(test_wallet_fee_rules PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/tools)
add_dependencies(test_wallet_fee_rules tavrel-testnode)
