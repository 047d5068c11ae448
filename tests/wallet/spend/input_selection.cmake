# Input selection and frozen outputs over owned outputs put straight into the engine;
# the histogram selections against the real test node and the scripted stand-in.
tavrel_add_test(test_wallet_input_selection
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/input_selection_test.cpp ${CMAKE_CURRENT_LIST_DIR}/frozen_outputs_test.cpp
  LIBS wallet LABELS unit TIMEOUT 300)
target_include_directories(test_wallet_input_selection PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
tavrel_add_test(test_wallet_unmixable_outputs
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/unmixable_outputs_test.cpp
  LIBS wallet net daemon_standin test_chain_builder LABELS functional TIMEOUT 900)
target_include_directories(test_wallet_unmixable_outputs PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/tools)
add_dependencies(test_wallet_unmixable_outputs tavrel-testnode)
