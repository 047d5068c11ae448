# The key-image export payload as it arrives from the full wallet, after decryption. Its
# reader needs nothing of the wallet but the key types.
tavrel_add_fuzz(key_image_payload_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/key_image_payload_fuzz.cpp ${CMAKE_SOURCE_DIR}/src/wallet/exchange/key_image_payload.cpp
  LIBS keccak orvik CORPUS ${CMAKE_CURRENT_LIST_DIR}/key_image_payload_corpus SECONDS 60)
