# The spendable test chain: a 12000-block store with real coinbases and signed spends,
# built once per build folder by a fixture step (fixture "spend_chain"), and the C++ helper
# that starts the test node on a copy of it. Shared by the functional suites and the
# benches, whichever folder comes first.
include_guard(GLOBAL)
include(${CMAKE_SOURCE_DIR}/tests/support/test_chain_builder.cmake)
add_executable(make_spend_chain_fixture ${CMAKE_SOURCE_DIR}/tests/support/make_spend_chain_fixture.cpp)
target_link_libraries(make_spend_chain_fixture PRIVATE test_chain_builder fake_chain_store keccak
  Boost::filesystem)
target_include_directories(make_spend_chain_fixture PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
set(TAVREL_SPEND_CHAIN_DIR ${CMAKE_BINARY_DIR}/fixtures/spend_chain_12000 CACHE INTERNAL "the spendable chain's fixture folder")
add_test(NAME spend_chain_fixture_store COMMAND make_spend_chain_fixture ${TAVREL_SPEND_CHAIN_DIR} 12000)
set_tests_properties(spend_chain_fixture_store PROPERTIES LABELS functional TIMEOUT 3600
  FIXTURES_SETUP spend_chain)

add_library(spend_chain_node STATIC ${CMAKE_SOURCE_DIR}/tests/support/spend_chain_node.cpp)
target_include_directories(spend_chain_node PUBLIC ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(spend_chain_node PUBLIC test_chain_builder test_paths rpc orvik)

# tavrel_add_spend_chain_test(<name> SOURCES ... LIBS ... TIMEOUT <s> [INCLUDES <folder> ...]):
# a functional suite over the real test node on a copy of the spendable chain. It waits for
# the chain's fixture step, finds the wallet and node test helpers, and carries the leak
# suppressions of the slow hash's library.
function(tavrel_add_spend_chain_test name)
  cmake_parse_arguments(S "" "TIMEOUT" "SOURCES;LIBS;INCLUDES" ${ARGN})
  if(NOT S_TIMEOUT)
    message(FATAL_ERROR "tavrel_add_spend_chain_test(${name}): give a TIMEOUT")
  endif()
  tavrel_add_test(${name}
    SOURCES ${S_SOURCES}
    LIBS ${S_LIBS}
    LABELS functional TIMEOUT ${S_TIMEOUT}
    ENV LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/wallet ${S_INCLUDES}
    ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/tools)
  add_dependencies(${name} tavrel-testnode make_spend_chain_fixture)
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED spend_chain)
endfunction()
