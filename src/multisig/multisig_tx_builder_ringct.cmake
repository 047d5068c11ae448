# The multisig transaction builder with its RingCT half and the partial signing steps.
target_sources(multisig PRIVATE ${CMAKE_CURRENT_LIST_DIR}/multisig_tx_builder_ringct.cpp)
target_link_libraries(multisig PUBLIC zazorededa_core ringct_sigs PRIVATE sodium::sodium)
