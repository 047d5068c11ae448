# RingCT signing's secrets read for in every heap block freed while a transaction is built:
# its own binary, as the freed-memory check replaces the global allocator.
tavrel_add_test(test_tx_construction_wipe
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tx_construction_wipe_test.cpp
  LIBS zazorededa_core ringct_sigs device test_freed_memory_check TIMEOUT 300)
