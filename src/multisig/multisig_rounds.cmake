# Rounds of the multisig key set-up.
target_sources(multisig PRIVATE ${CMAKE_CURRENT_LIST_DIR}/multisig_rounds.cpp)
