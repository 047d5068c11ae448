# Hex, Base64 and wipeable-string decoders of the utility library.
tavrel_add_fuzz(fuzz_orvik_text_decoders
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/text_decoders_fuzz.cpp
  LIBS orvik
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/text_decoders_corpus
  SECONDS 60)
