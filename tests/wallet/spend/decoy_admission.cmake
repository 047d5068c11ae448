# Decoy admission on an offline engine, with main-subgroup and torsion points from libsodium.
tavrel_add_test(test_wallet_decoy_admission SOURCES ${CMAKE_CURRENT_LIST_DIR}/decoy_admission_test.cpp
  LIBS wallet LABELS unit TIMEOUT 120)
target_include_directories(test_wallet_decoy_admission PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
# Alone: a unit of its own leaves the folder's batches as they were.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/decoy_admission_test.cpp PROPERTIES TAVREL_COMPILE_ALONE ON)
