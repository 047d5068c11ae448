# The spendable test chain's fixture step and node helper (tests/support/spend_chain.cmake),
# and the checks of both.
include(${CMAKE_SOURCE_DIR}/tests/support/spend_chain.cmake)

add_test(NAME functional_spend_chain_node
         COMMAND "${TAVREL_PYTHON}" "${CMAKE_SOURCE_DIR}/tests/functional/wallet/spend_chain_node_test.py"
                 "$<TARGET_FILE:tavrel-testnode>" ${TAVREL_SPEND_CHAIN_DIR})
set_tests_properties(functional_spend_chain_node PROPERTIES LABELS functional TIMEOUT 900
  FIXTURES_REQUIRED spend_chain
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp")

tavrel_add_test(test_spend_chain_helper
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wallet/spend_chain_helper_test.cpp
  LIBS spend_chain_node
  LABELS functional TIMEOUT 900
  ENV LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp)
target_include_directories(test_spend_chain_helper PRIVATE ${CMAKE_SOURCE_DIR}/tests/blockchain_db)
add_dependencies(test_spend_chain_helper tavrel-testnode make_spend_chain_fixture)
set_tests_properties(test_spend_chain_helper PROPERTIES FIXTURES_REQUIRED spend_chain)

# The independent transaction reader against our parser, the store, the node and the
# signature and range-proof models, on the chain's signed spends.
add_executable(tx_blob_fields ${CMAKE_CURRENT_LIST_DIR}/wallet/tx_blob_fields.cpp)
target_link_libraries(tx_blob_fields PRIVATE zazorededa_basic ringct_sigs ringct device orvik)
add_test(NAME functional_tx_blob_check
         COMMAND "${TAVREL_PYTHON}" "${CMAKE_SOURCE_DIR}/tests/functional/wallet/tx_blob_check.py"
                 "$<TARGET_FILE:tavrel-testnode>" "$<TARGET_FILE:tx_blob_fields>" ${TAVREL_SPEND_CHAIN_DIR}
                 ${CMAKE_SOURCE_DIR})
set_tests_properties(functional_tx_blob_check PROPERTIES LABELS functional TIMEOUT 3600
  FIXTURES_REQUIRED spend_chain
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp")

# A real spend and copies tampered one field at a time, and a signed spend that creates
# money, judged by the outside check and by the node; builds its own short chain.
add_executable(unbalanced_tx ${CMAKE_CURRENT_LIST_DIR}/wallet/unbalanced_tx.cpp)
target_link_libraries(unbalanced_tx PRIVATE test_chain_builder orvik)
add_test(NAME functional_tampered_tx_check
         COMMAND "${TAVREL_PYTHON}" "${CMAKE_SOURCE_DIR}/tests/functional/wallet/tampered_tx_check.py"
                 "$<TARGET_FILE:make_spend_chain_fixture>" "$<TARGET_FILE:unbalanced_tx>"
                 "$<TARGET_FILE:tavrel-testnode>" ${CMAKE_SOURCE_DIR})
set_tests_properties(functional_tampered_tx_check PROPERTIES LABELS functional TIMEOUT 1800
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp")

# The fixture step itself on short chains: killed while writing, rebuilt, kept, repeatable.
add_test(NAME functional_spend_chain_fixture_step
         COMMAND "${TAVREL_PYTHON}" "${CMAKE_SOURCE_DIR}/tests/functional/wallet/spend_chain_fixture_test.py"
                 "$<TARGET_FILE:make_spend_chain_fixture>")
set_tests_properties(functional_spend_chain_fixture_step PROPERTIES LABELS functional TIMEOUT 1800)

# The reader on mutated blobs against our parser: bounded, and never in the default run.
add_test(NAME tx_blob_reader_mutations
         COMMAND "${TAVREL_PYTHON}" "${CMAKE_SOURCE_DIR}/tests/functional/wallet/tx_blob_reader_mutations.py"
                 "$<TARGET_FILE:tx_blob_fields>" ${TAVREL_SPEND_CHAIN_DIR})
set_tests_properties(tx_blob_reader_mutations PROPERTIES LABELS fuzz TIMEOUT 1800 FIXTURES_REQUIRED spend_chain)
