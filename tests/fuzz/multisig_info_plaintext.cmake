# The plaintext of a multisig info export (header, records, point checks).
tavrel_add_fuzz(multisig_info_plaintext_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/multisig_info_plaintext_fuzz.cpp
  LIBS wallet CORPUS ${CMAKE_CURRENT_LIST_DIR}/multisig_info_plaintext_corpus SECONDS 60)
# The whole export file before the header: magic, view-key envelope (cipher and
# signature), then the plaintext; the seeds are the plaintext target's, sealed by the
# target itself (0xff first), and an envelope of zero bytes.
tavrel_add_fuzz(multisig_info_envelope_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/multisig_info_envelope_fuzz.cpp
  LIBS wallet net CORPUS ${CMAKE_CURRENT_LIST_DIR}/multisig_info_envelope_corpus SECONDS 60)
