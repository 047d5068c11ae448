target_sources(test_orvik PRIVATE
  memwipe_test.cpp
  mlocker_test.cpp
  wipeable_string_test.cpp
  span_test.cpp)

# Own binary: it replaces the global allocator to read the bytes of every freed block.
tavrel_add_test(test_orvik_wipe SOURCES wipe_alloc_test.cpp LIBS orvik test_freed_memory_check)

# The page-lock tests again with locking refused by the memlock limit; the case that needs
# locking to hold runs in the suite's own entry.
add_test(NAME test_orvik_memlock0
  COMMAND prlimit --memlock=0 $<TARGET_FILE:test_orvik>
          --gtest_filter=mlocker*:mlocked*-mlocker.counts_pages_and_objects_against_vmlck)
set_tests_properties(test_orvik_memlock0 PROPERTIES LABELS unit TIMEOUT 120)
