tavrel_add_fuzz(crypto_base58_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/crypto_base58_fuzz.cpp LIBS common crypto
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/crypto_base58_corpus SECONDS 60)
tavrel_add_fuzz(crypto_point_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/crypto_point_fuzz.cpp LIBS crypto
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/crypto_point_corpus SECONDS 60)
# Both field backends against the previous ten-limb code (compiled in from the tests).
tavrel_add_fuzz(curve_backends_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/curve_backends_fuzz.cpp
  ${CMAKE_SOURCE_DIR}/tests/crypto/reference_field25/field25_ops.c
  ${CMAKE_SOURCE_DIR}/tests/crypto/reference_field25/field25_constants.c
  LIBS crypto CORPUS ${CMAKE_CURRENT_LIST_DIR}/curve_backends_corpus SECONDS 60)
target_include_directories(curve_backends_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/crypto/reference_field25)
# Transaction keys through the batch derivation against the one-at-a-time code.
tavrel_add_fuzz(batch_scan_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/batch_scan_fuzz.cpp LIBS crypto
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/batch_scan_corpus SECONDS 60)
