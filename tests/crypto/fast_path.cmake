# x86-64 scanning path and its switch: differential tests against libsodium and the
# portable key operations.
target_sources(test_crypto PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/fast_path_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fast_scan_test.cpp)
target_link_libraries(test_crypto PRIVATE sodium::sodium)

# The million-case differential runs (TAVREL_FAST_PATH_CASES scales every random test).
add_test(NAME test_crypto_fast_path_soak
  COMMAND test_crypto --gtest_filter=fast_path.random*:fast_scan.random*:fast_scan.plain*)
set_tests_properties(test_crypto_fast_path_soak PROPERTIES LABELS soak TIMEOUT 7200
  ENVIRONMENT "TAVREL_FAST_PATH_CASES=1000000")
