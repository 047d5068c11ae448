# Payloads of the exchange files: exported outputs, reserve proofs and transaction sets.
target_sources(wallet PRIVATE ${CMAKE_CURRENT_LIST_DIR}/exchange_records.cpp)
