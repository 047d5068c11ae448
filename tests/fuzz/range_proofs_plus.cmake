tavrel_add_fuzz(range_proof_plus_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/range_proof_fuzz.cpp LIBS ringct
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/range_proof_plus_corpus SECONDS 60)
# One source for both kinds of proof.
target_compile_definitions(range_proof_plus_fuzz PRIVATE FUZZ_PLUS_PROOFS)
# Writes the seeds above and tests/data/ringct/bpp_proof.txt from real proofs:
#   range_proof_plus_seed_writer tests/fuzz/range_proof_plus_corpus tests/data/ringct/bpp_proof.txt
add_executable(range_proof_plus_seed_writer ${CMAKE_CURRENT_LIST_DIR}/range_proof_plus_seed_writer.cpp)
target_link_libraries(range_proof_plus_seed_writer PRIVATE ringct)
