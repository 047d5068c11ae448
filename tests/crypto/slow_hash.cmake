# Slow hashes and ciphers. Vectors in tests/data/slow_hash come from the scripts beside them.
tavrel_add_test(test_crypto_final_hashes SOURCES ${CMAKE_CURRENT_LIST_DIR}/final_hashes_test.cpp LIBS crypto)
# The Python Groestl and JH that the message model's slow hash ends in, against the same vectors.
add_test(NAME test_crypto_final_hash_reference
  COMMAND "${TAVREL_PYTHON}" "${CMAKE_SOURCE_DIR}/tests/data/slow_hash/final_hash_reference.py"
          "${CMAKE_SOURCE_DIR}/tests/data/slow_hash/final_hashes.txt")
set_tests_properties(test_crypto_final_hash_reference PROPERTIES LABELS unit TIMEOUT 120)
# The case of the AES instructions runs in an entry of its own, skipped where they are missing.
tavrel_add_test(test_crypto_aes SOURCES ${CMAKE_CURRENT_LIST_DIR}/aes_test.cpp LIBS crypto OpenSSL::Crypto
  FILTER -aes.hardware_and_software_agree)
tavrel_add_host_skip_test(test_crypto_aes_needs_aes COMMAND test_crypto_aes --gtest_filter=aes.hardware_and_software_agree)
# The AES rounds and ChaCha's eight-block form follow the processor probe; no AVX-512 form of
# either exists, so only the portable ceiling takes another path.
tavrel_add_lowered_runs(test_crypto_aes CEILINGS portable COMMAND test_crypto_aes --gtest_filter=-aes.hardware_and_software_agree)
tavrel_add_test(test_crypto_cryptonight_r SOURCES ${CMAKE_CURRENT_LIST_DIR}/cryptonight_r_test.cpp LIBS crypto)
# The case that needs room to lock runs in an entry of its own, below.
tavrel_add_test(test_crypto_slow_hash SOURCES ${CMAKE_CURRENT_LIST_DIR}/slow_hash_test.cpp LIBS crypto TIMEOUT 900
  FILTER -slow_hash.scratchpad_locked_where_the_limit_has_room)
# The same suite with the decisions taken from the environment: software AES, interpreter.
add_test(NAME test_crypto_slow_hash_env COMMAND test_crypto_slow_hash --gtest_filter=slow_hash.environment_selects_the_path)
set_tests_properties(test_crypto_slow_hash_env PROPERTIES LABELS unit TIMEOUT 900
  ENVIRONMENT "PELLAR_USE_SOFTWARE_AES=1;PELLAR_USE_CNV4_JIT=no")
# The scratchpad lock again under a small hard memlock limit, as containers often give.
add_test(NAME test_crypto_slow_hash_small_memlock
  COMMAND prlimit --memlock=65536:65536 $<TARGET_FILE:test_crypto_slow_hash>
          --gtest_filter=slow_hash.scratchpad_wiped_and_unlocked_under_a_small_limit)
set_tests_properties(test_crypto_slow_hash_small_memlock PROPERTIES LABELS unit TIMEOUT 300
  ENVIRONMENT "TAVREL_TEST_SMALL_MEMLOCK=1")
# The scratchpad locked where the limit has room: skipped where the hard limit is lower and
# may not be raised.
add_test(NAME test_crypto_slow_hash_room_to_lock
  COMMAND ${TAVREL_GTEST_HOST_SKIP} $<TARGET_FILE:test_crypto_slow_hash>
          --gtest_filter=slow_hash.scratchpad_locked_where_the_limit_has_room)
set_tests_properties(test_crypto_slow_hash_room_to_lock PROPERTIES LABELS unit TIMEOUT 300
  SKIP_RETURN_CODE ${TAVREL_SKIP_RETURN_CODE})
# The eight-block form runs in an entry of its own, skipped where AVX2 is missing.
tavrel_add_test(test_crypto_chacha SOURCES ${CMAKE_CURRENT_LIST_DIR}/chacha_test.cpp LIBS crypto sodium::sodium
  FILTER -form/chacha_form.*/eight_blocks)
tavrel_add_host_skip_test(test_crypto_chacha_needs_avx2 COMMAND test_crypto_chacha --gtest_filter=form/chacha_form.*/eight_blocks)
tavrel_add_lowered_runs(test_crypto_chacha CEILINGS portable
  COMMAND test_crypto_chacha --gtest_filter=*-chacha.generate_key_rounds:form/chacha_form.*/eight_blocks)
# Two cases need a process set up for them and run only in the entries below.
tavrel_add_test(test_crypto_rx_glue SOURCES ${CMAKE_CURRENT_LIST_DIR}/rx_slow_hash_test.cpp LIBS crypto TIMEOUT 900
  FILTER -rx_glue.cache_allocation_failure_is_reported:rx_glue.masked_dataset
  ENV LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp)
add_test(NAME test_crypto_rx_alloc_failure COMMAND test_crypto_rx_glue --gtest_filter=rx_glue.cache_allocation_failure_is_reported)
set_tests_properties(test_crypto_rx_alloc_failure PROPERTIES LABELS unit TIMEOUT 300
  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1:max_allocation_size_mb=64")
add_test(NAME test_crypto_rx_masked COMMAND test_crypto_rx_glue --gtest_filter=rx_glue.masked_dataset)
set_tests_properties(test_crypto_rx_masked PROPERTIES LABELS unit TIMEOUT 300
  ENVIRONMENT "PELLAR_RANDOMX_UMASK=4;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp")
tavrel_add_test(test_crypto_rx_dataset SOURCES ${CMAKE_CURRENT_LIST_DIR}/rx_dataset_soak_test.cpp LIBS crypto
  LABELS soak TIMEOUT 3600
  ENV PELLAR_RANDOMX_FULL_MEM=1 LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp)
tavrel_add_test(test_crypto_passphrase_key SOURCES ${CMAKE_CURRENT_LIST_DIR}/passphrase_key_test.cpp LIBS crypto OpenSSL::Crypto)
# Derived keys held for an operation; its own binary, as the freed-memory check replaces the
# global allocator.
tavrel_add_test(test_crypto_key_hold SOURCES ${CMAKE_CURRENT_LIST_DIR}/derived_key_hold_test.cpp
  LIBS crypto test_freed_memory_check TIMEOUT 120)
