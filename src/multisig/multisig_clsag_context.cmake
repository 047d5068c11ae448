# The shared CLSAG of one input: nonce merging and the challenge chain.
target_sources(multisig PRIVATE ${CMAKE_CURRENT_LIST_DIR}/multisig_clsag_context.cpp)
