# The refresh driver and the block pipeline against the real test node (started per test)
# and against the node behind the scripted stand-in for the failures a chain cannot give.
include(${CMAKE_SOURCE_DIR}/tests/support/test_chain_builder.cmake)
tavrel_add_test(test_wallet_refresh
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/refresh_node_test.cpp ${CMAKE_CURRENT_LIST_DIR}/refresh_standin_test.cpp
  LIBS wallet net daemon_standin test_chain_builder LABELS functional TIMEOUT 1500)
target_include_directories(test_wallet_refresh PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/tools)
add_dependencies(test_wallet_refresh tavrel-testnode)
# The pipelined cases again at fixed compute-pool sizes.
foreach(_threads 1 2 8)
  add_test(NAME test_wallet_refresh_threads_${_threads}
           COMMAND test_wallet_refresh --gtest_filter=refresh_pipeline.*:refresh_standin.the_next_batch*)
  set_tests_properties(test_wallet_refresh_threads_${_threads} PROPERTIES LABELS functional TIMEOUT 1500
                       ENVIRONMENT "TAVREL_REFRESH_CONCURRENCY=${_threads}")
endforeach()
