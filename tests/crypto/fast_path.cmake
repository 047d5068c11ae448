# x86-64 scanning path: differential tests against libsodium (and the portable path).
target_sources(test_crypto PRIVATE ${CMAKE_CURRENT_LIST_DIR}/fast_path_test.cpp)
target_link_libraries(test_crypto PRIVATE sodium::sodium)

# The million-case differential run; the default run does 20000.
add_test(NAME test_crypto_fast_path_soak COMMAND test_crypto --gtest_filter=fast_path*.random*)
set_tests_properties(test_crypto_fast_path_soak PROPERTIES LABELS soak TIMEOUT 3600
  ENVIRONMENT "TAVREL_FAST_PATH_CASES=1000000")
