# Offline signing between a watch-only wallet that follows the real test node (on a copy
# of the spendable chain) and a signer that never talks to one: the unsigned and signed
# sets as the independent reader sees them, what is mined, the refusals of bad files; and
# signed key images from a full wallet to its view-only twin, read and tampered with by
# the independent model.
include(${CMAKE_SOURCE_DIR}/tests/support/spend_chain.cmake)
tavrel_add_spend_chain_test(test_wallet_tx_sets
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tx_sets_test.cpp ${CMAKE_CURRENT_LIST_DIR}/key_images_test.cpp
  LIBS wallet net spend_chain_node ledger_sim zurezudozaza_shell daemon_standin
  TIMEOUT 1500 INCLUDES ${CMAKE_SOURCE_DIR}/tests)
# Alone: a unit of its own leaves the folder's batches as they were.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/tx_sets_test.cpp ${CMAKE_CURRENT_LIST_DIR}/key_images_test.cpp PROPERTIES TAVREL_COMPILE_ALONE ON)
