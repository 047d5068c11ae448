# The refresh driver and the block pipeline against the real test node (started per test
# on a copy of a chain the fixture step built) and against the node behind the scripted
# stand-in for the failures a chain cannot give.
include(${CMAKE_SOURCE_DIR}/tests/support/test_chain_builder.cmake)
# The fixture step: every starting chain built once per build folder (refresh_chains.h).
add_executable(make_refresh_chains ${CMAKE_CURRENT_LIST_DIR}/make_refresh_chains.cpp)
target_link_libraries(make_refresh_chains PRIVATE wallet net daemon_standin test_chain_builder fake_chain_store
  test_paths)
target_include_directories(make_refresh_chains PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/tools)
add_dependencies(make_refresh_chains tavrel-testnode)
add_test(NAME wallet_refresh_chains COMMAND make_refresh_chains)
set_tests_properties(wallet_refresh_chains PROPERTIES LABELS functional TIMEOUT 900
  FIXTURES_SETUP wallet_refresh_chains
  ENVIRONMENT LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp)
tavrel_add_test(test_wallet_refresh
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/refresh_node_test.cpp ${CMAKE_CURRENT_LIST_DIR}/refresh_standin_test.cpp
  LIBS wallet net daemon_standin test_chain_builder LABELS functional TIMEOUT 1500
  # Its pool is as wide as the cores the process is given; the case that needs two threads runs
  # in the entries below, which fix the width.
  FILTER "-refresh_standin.the_next_batch*")
target_include_directories(test_wallet_refresh PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/tools)
add_dependencies(test_wallet_refresh tavrel-testnode make_refresh_chains)
set_tests_properties(test_wallet_refresh PROPERTIES FIXTURES_REQUIRED wallet_refresh_chains)
# The pipelined cases again at fixed compute-pool sizes; a pool of one thread cannot ask for
# the next batch while one is scanned, so that case needs two threads at least.
foreach(_threads 1 2 8)
  set(_filter "refresh_pipeline.*:refresh_standin.the_next_batch*")
  if(_threads LESS 2)
    set(_filter "refresh_pipeline.*")
  endif()
  add_test(NAME test_wallet_refresh_threads_${_threads} COMMAND test_wallet_refresh --gtest_filter=${_filter})
  set_tests_properties(test_wallet_refresh_threads_${_threads} PROPERTIES LABELS functional TIMEOUT 1500
                       ENVIRONMENT "TAVREL_REFRESH_CONCURRENCY=${_threads}"
                       FIXTURES_REQUIRED wallet_refresh_chains)
endforeach()
# The block pipeline's matching takes the group width the probe gives: again with the width of a
# host without AVX-512 (test_wallet_scan's portable run covers the portable derivations).
tavrel_add_lowered_runs(test_wallet_refresh_threads_2 CEILINGS avx2 COMMAND test_wallet_refresh
  --gtest_filter=refresh_pipeline.equals_the_sequential_reference*)
# What ring member selection asks of the daemon (RingCT output counts, transactions whose
# rings to forget) against the node on a 200-block chain and through the stand-in.
tavrel_add_test(test_wallet_ring_data
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../spend/ring_data_node_test.cpp
  LIBS wallet net daemon_standin test_chain_builder LABELS functional TIMEOUT 900)
target_include_directories(test_wallet_ring_data PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/tools)
add_dependencies(test_wallet_ring_data tavrel-testnode make_refresh_chains)
set_tests_properties(test_wallet_ring_data PROPERTIES FIXTURES_REQUIRED wallet_refresh_chains)
