target_sources(test_orvik PRIVATE
  memwipe_test.cpp
  mlocker_test.cpp
  wipeable_string_test.cpp
  span_test.cpp)

# Own binary: it replaces the global allocator to read the bytes of every freed block.
tavrel_add_test(test_orvik_wipe SOURCES wipe_alloc_test.cpp LIBS orvik test_freed_memory_check)

# The page-lock tests again with locking refused by the memlock limit.
add_test(NAME test_orvik_memlock0
  COMMAND prlimit --memlock=0 $<TARGET_FILE:test_orvik> --gtest_filter=mlocker*:mlocked*)
set_tests_properties(test_orvik_memlock0 PROPERTIES LABELS unit TIMEOUT 120)
