# Ring member selection: the draw arithmetic in-process, then a wallet of the spendable
# chain's miner against the real test node (replies altered through the stand-in), its
# members checked against the chain store and the ring database by independent readers,
# and the ages of its decoys against the gamma model (Python, scipy).
tavrel_add_test(test_wallet_ring_members SOURCES ${CMAKE_CURRENT_LIST_DIR}/ring_members_test.cpp
  LIBS wallet net daemon_standin test_chain_builder spend_chain_node LABELS functional TIMEOUT 1200
  ENV LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp)
target_include_directories(test_wallet_ring_members PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/tools)
add_dependencies(test_wallet_ring_members tavrel-testnode make_spend_chain_fixture)
set_tests_properties(test_wallet_ring_members PROPERTIES FIXTURES_REQUIRED spend_chain)
