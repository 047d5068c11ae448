# RingCT signatures read from arbitrary bytes, verified and decoded. The seed writer is
# run by hand (make_rct_signature_seeds <corpus folder>) when the target's layout changes.
tavrel_add_fuzz(rct_signature_fuzz SOURCES rct_signature_fuzz.cpp LIBS ringct_sigs
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/rct_signature_corpus SECONDS 60)
add_executable(make_rct_signature_seeds make_rct_signature_seeds.cpp)
target_link_libraries(make_rct_signature_seeds PRIVATE ringct_sigs sodium::sodium)

# Whole transactions parsed, expanded and verified. Seeds: make_rct_verify_seeds <corpus folder>.
tavrel_add_fuzz(rct_verify_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/rct_verify_fuzz.cpp LIBS ringct_sigs zazorededa_basic
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/rct_verify_corpus SECONDS 60)
add_executable(make_rct_verify_seeds ${CMAKE_CURRENT_LIST_DIR}/make_rct_verify_seeds.cpp)
target_link_libraries(make_rct_verify_seeds PRIVATE ringct_sigs zazorededa_basic)
target_include_directories(make_rct_verify_seeds PRIVATE ${CMAKE_SOURCE_DIR}/tests/ringct)
