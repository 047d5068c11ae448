tavrel_add_fuzz(rct_ops_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/rct_ops_fuzz.cpp LIBS ringct
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/rct_ops_corpus SECONDS 60)
# Ring members' keys through the batched subgroup check against the one-at-a-time one.
tavrel_add_fuzz(subgroup_check_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/subgroup_check_fuzz.cpp LIBS ringct
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/subgroup_check_corpus SECONDS 60)
