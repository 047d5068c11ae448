# Slow hashes and ciphers: AES rounds, the four final hashes, CryptonightR, CryptoNight,
# RandomX glue, ChaCha and password-derived keys.
target_sources(crypto PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/aesb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/oaes_lib.cpp
  ${CMAKE_CURRENT_LIST_DIR}/blake256.cpp
  ${CMAKE_CURRENT_LIST_DIR}/groestl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/skein.cpp
  ${CMAKE_CURRENT_LIST_DIR}/final_hashes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cn_r_program.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cn_r_codegen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/slow-hash.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rx-slow-hash.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chacha.cpp
  ${CMAKE_CURRENT_LIST_DIR}/derived_key_hold.cpp
  ${CMAKE_CURRENT_LIST_DIR}/passphrase_key.cpp)
target_link_libraries(crypto PUBLIC randomx::randomx)
