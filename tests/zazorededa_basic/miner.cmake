target_sources(test_zazorededa_basic PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/nonce_search_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/miner_control_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/miner_worker_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/miner_background_test.cpp)
# Mining version-16 templates through RandomX: slow, outside the default labels.
tavrel_add_test(test_miner_soak SOURCES ${CMAKE_CURRENT_LIST_DIR}/miner_soak_test.cpp
  LIBS zazorededa_basic LABELS soak TIMEOUT 1800
  ENV PELLAR_RANDOMX_FULL_MEM=1 LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp)
target_include_directories(test_miner_soak PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/tests/common)
