# The manager's miner transaction checks, block templates, retrieval and answers to
# peers' object requests, over real stores and a real pool.
include(${CMAKE_SOURCE_DIR}/tests/support/test_chain_builder.cmake)
tavrel_add_test(test_chain_templates
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/chain_template_miner_tx_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chain_template_build_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chain_template_retrieval_test.cpp
  LIBS zazorededa_core test_chain_builder blockchain_db_lmdb blockchain_db hardforks lmdb::lmdb
  LABELS functional TIMEOUT 1200
  ENV LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp)
target_include_directories(test_chain_templates PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tests/blockchain_db ${CMAKE_SOURCE_DIR}/tests/crypto)

# Templates mined and offered through main-chain acceptance, over stores that start
# with the network's genesis block.
tavrel_add_test(test_chain_templates_mined
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/chain_template_mined_test.cpp
  LIBS test_chain_builder zazorededa_core blockchain_db_lmdb blockchain_db hardforks lmdb::lmdb
  LABELS functional TIMEOUT 1200
  ENV LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp)
target_include_directories(test_chain_templates_mined PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tests/blockchain_db)
