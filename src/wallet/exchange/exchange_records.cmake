# Payloads of the exchange files: exported outputs, reserve proofs and transaction sets.
target_sources(wallet PRIVATE ${CMAKE_CURRENT_LIST_DIR}/exchange_records.cpp)
# The key-image export payload.
target_sources(wallet PRIVATE ${CMAKE_CURRENT_LIST_DIR}/key_image_payload.cpp)
