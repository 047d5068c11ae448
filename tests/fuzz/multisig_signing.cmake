# The co-signer's rebuild of a proposer's multisig transaction.
tavrel_add_fuzz(multisig_rebuild_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/multisig_rebuild_fuzz.cpp
  LIBS multisig ringct_sigs zazorededa_core sodium::sodium
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/multisig_rebuild_corpus SECONDS 60)
target_include_directories(multisig_rebuild_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/multisig)
