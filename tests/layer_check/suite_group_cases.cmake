# Builds a small tree whose suites share one executable and checks that every ctest entry
# runs its own cases (and, with a filter, only those, also a suite's own FILTER), that a suite
# with definitions of its own keeps its binary, that a member's launcher runs its suites, that
# two members with cases of one plain suite each run their own cases, and that two members
# with one parameterised suite are refused at configure time, as is a member linking an
# own-process library that a later folder defines.
cmake_minimum_required(VERSION 3.25)

foreach(v MODULE_DIR WORK_DIR GENERATOR)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "suite_group_cases.cmake needs -D${v}=...")
  endif()
endforeach()

function(write_tree root suites_cmake)
  file(REMOVE_RECURSE "${root}")
  file(WRITE "${root}/CMakeLists.txt" "cmake_minimum_required(VERSION 3.25)
project(group_case LANGUAGES C CXX)
enable_testing()
list(APPEND CMAKE_MODULE_PATH \"${MODULE_DIR}\")
find_package(Threads REQUIRED)
set(TAVREL_TEST_PCH OFF)
set(TAVREL_TEST_BATCH_SIZE 8)
include(tavrel_test)
set(TAVREL_BATCH_DEFAULTED_MACROS \"\")
add_subdirectory(suites)
")
  file(WRITE "${root}/tests/support/test_paths.cpp" "int scratch_paths_unused = 0;\n")
  file(WRITE "${root}/suites/CMakeLists.txt" "${suites_cmake}")
  # Same helper name in two sources of one unit: each keeps its own in a named scope.
  file(WRITE "${root}/suites/first_test.cpp" "#include <gtest/gtest.h>
namespace first_cases { int value() { return 1; } }
TEST(first, one) { EXPECT_EQ(first_cases::value(), 1); }
TEST(first, two) { SUCCEED(); }
struct stepped : testing::TestWithParam<int> {};
TEST_P(stepped, runs) { EXPECT_GT(GetParam(), 0); }
INSTANTIATE_TEST_SUITE_P(form, stepped, testing::Values(1, 2));
")
  file(WRITE "${root}/suites/second_test.cpp" "#include <gtest/gtest.h>
TEST(second, one) { SUCCEED(); }
")
  file(WRITE "${root}/suites/second_more_test.cpp" "#include <gtest/gtest.h>
TEST(second_more, one) { SUCCEED(); }
TEST(second_more, two) { SUCCEED(); }
")
  file(WRITE "${root}/suites/defined_test.cpp" "#include <gtest/gtest.h>
TEST(defined, value) { EXPECT_EQ(SCRATCH_VALUE, 7); }
")
  file(WRITE "${root}/suites/same_a_test.cpp" "#include <gtest/gtest.h>\nTEST(same, a) { SUCCEED(); }\n")
  file(WRITE "${root}/suites/same_b_test.cpp" "#include <gtest/gtest.h>\nTEST(same, b) { SUCCEED(); }\n")
  file(WRITE "${root}/suites/same_param_a_test.cpp" "#include <gtest/gtest.h>
struct valued : testing::TestWithParam<int> {};
TEST_P(valued, a) { SUCCEED(); }
INSTANTIATE_TEST_SUITE_P(a, valued, testing::Values(1));
")
  file(WRITE "${root}/suites/same_param_b_test.cpp" "#include <gtest/gtest.h>
struct valued : testing::TestWithParam<int> {};
TEST_P(valued, b) { SUCCEED(); }
")
endfunction()

set(failures "")
function(fail name text)
  message(STATUS "${name}: ${text}")
  set(failures ${failures} ${name} PARENT_SCOPE)
endfunction()

# Configures, builds and runs the tree at <root>; each "<entry number>:<case>,<case>..." of the
# remaining arguments is what that entry must have run (ctest -V prefixes each output line with
# the entry's number; the numbers follow the order of the add_test calls, the split check last).
# Sets <name>_built in the caller when the tree built.
function(run_tree name root)
  set(${name}_built OFF PARENT_SCOPE)
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${root}" -B "${root}/build" -G "${GENERATOR}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    fail(${name} "configure failed:\n${out}\n${err}")
    set(failures ${failures} PARENT_SCOPE)
    return()
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${root}/build" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    fail(${name} "build failed:\n${out}\n${err}")
    set(failures ${failures} PARENT_SCOPE)
    return()
  endif()
  set(${name}_built ON PARENT_SCOPE)
  execute_process(COMMAND ctest -V --test-dir "${root}/build" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    fail(${name} "ctest failed:\n${out}\n${err}")
  endif()
  foreach(entry IN LISTS ARGN)
    string(REPLACE ":" ";" entry "${entry}")
    list(GET entry 0 number)
    list(GET entry 1 cases)
    string(REGEX MATCHALL "\n${number}: \\[ RUN      \\] [A-Za-z0-9_./]+" runs "\n${out}")
    list(TRANSFORM runs REPLACE ".*\\] " "")
    list(SORT runs)
    list(JOIN runs "," ran)
    if(NOT ran STREQUAL cases)
      fail(${name} "entry ${number} ran \"${ran}\", expected \"${cases}\"")
    endif()
  endforeach()
  if(NOT out MATCHES "scratch_suites_split[ .]*Passed")
    fail(${name} "the split check did not pass:\n${out}")
  endif()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

# The tree at <root> must fail to configure with a message matching <pattern>.
function(expect_refusal name root pattern)
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${root}" -B "${root}/build" -G "${GENERATOR}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\r\n]+" " " text "${out} ${err}")
  if(rc EQUAL 0 OR NOT text MATCHES "${pattern}")
    fail(${name} "expected a refusal matching \"${pattern}\", got (exit ${rc}): ${text}")
    set(failures ${failures} PARENT_SCOPE)
  endif()
endfunction()

# Shared executable, entries with and without a filter, one member kept alone.
set(root "${WORK_DIR}/shared")
write_tree("${root}" "set(TAVREL_TEST_GROUP scratch_suites)
tavrel_add_test(test_first SOURCES first_test.cpp TIMEOUT 60)
tavrel_add_test(test_second SOURCES second_test.cpp second_more_test.cpp TIMEOUT 60)
add_test(NAME test_second_ones COMMAND test_second --gtest_filter=*.one)
set_tests_properties(test_second_ones PROPERTIES TIMEOUT 60)
add_test(NAME test_first_but_two COMMAND test_first --gtest_filter=-first.two)
set_tests_properties(test_first_but_two PROPERTIES TIMEOUT 60)
tavrel_add_test(test_defined SOURCES defined_test.cpp TIMEOUT 60)
target_compile_definitions(test_defined PRIVATE SCRATCH_VALUE=7)
")
run_tree(shared "${root}"
  "1:first.one,first.two,form/stepped.runs/0,form/stepped.runs/1"
  "2:second.one,second_more.one,second_more.two"
  "3:second.one,second_more.one"
  "4:first.one,form/stepped.runs/0,form/stepped.runs/1"
  "5:defined.value")
if(shared_built)
  if(NOT EXISTS "${root}/build/suites/scratch_suites")
    fail(shared "no shared executable")
  endif()
  # The member's own binary runs its suites in the shared one.
  execute_process(COMMAND "${root}/build/suites/test_second" --gtest_filter=*.two
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX MATCHALL "\\[ RUN      \\] [A-Za-z_.]+" runs "${out}")
  if(NOT rc EQUAL 0 OR NOT runs STREQUAL "[ RUN      ] second_more.two")
    fail(shared "launcher ran \"${runs}\" (exit ${rc}):\n${out}\n${err}")
  endif()
endif()

# A suite's own entry narrowed by FILTER stays within its suites; another entry runs the rest.
set(root "${WORK_DIR}/own_filter")
write_tree("${root}" "set(TAVREL_TEST_GROUP scratch_suites)
tavrel_add_test(test_first SOURCES first_test.cpp TIMEOUT 60 FILTER -first.two)
tavrel_add_test(test_second SOURCES second_test.cpp second_more_test.cpp TIMEOUT 60 FILTER -second_more.*)
add_test(NAME test_first_two COMMAND test_first --gtest_filter=first.two)
set_tests_properties(test_first_two PROPERTIES TIMEOUT 60)
")
run_tree(own_filter "${root}"
  "1:first.one,form/stepped.runs/0,form/stepped.runs/1"
  "2:second.one"
  "3:first.two")

# One plain suite in two members: each entry runs its own cases of it, by name.
set(root "${WORK_DIR}/same_suite")
write_tree("${root}" "set(TAVREL_TEST_GROUP scratch_suites)
tavrel_add_test(test_same_a SOURCES same_a_test.cpp TIMEOUT 60)
tavrel_add_test(test_same_b SOURCES same_b_test.cpp TIMEOUT 60)
")
run_tree(same_suite "${root}" "1:same.a" "2:same.b")

# One parameterised suite in two members cannot be split by case: refused.
set(root "${WORK_DIR}/same_param_suite")
write_tree("${root}" "set(TAVREL_TEST_GROUP scratch_suites)
tavrel_add_test(test_same_param_a SOURCES same_param_a_test.cpp TIMEOUT 60)
tavrel_add_test(test_same_param_b SOURCES same_param_b_test.cpp TIMEOUT 60)
")
expect_refusal(same_param_suite "${root}" "test suite valued is defined by test_same_param_[ab] .* and by test_same_param_[ab]")

# A library that needs a process of its own, defined by a folder read after the group's: the
# group could not see its mark, so the configuration is refused rather than sharing it.
set(root "${WORK_DIR}/late_own_process")
write_tree("${root}" "set(TAVREL_TEST_GROUP scratch_suites)
tavrel_add_test(test_first SOURCES first_test.cpp LIBS late_check TIMEOUT 60)
tavrel_add_test(test_second SOURCES second_test.cpp TIMEOUT 60)
")
file(APPEND "${root}/CMakeLists.txt" "add_subdirectory(late)\n")
file(WRITE "${root}/late/CMakeLists.txt" "add_library(late_check STATIC late_check.cpp)
set_target_properties(late_check PROPERTIES TAVREL_OWN_PROCESS_ONLY ON)
")
file(WRITE "${root}/late/late_check.cpp" "int late_check_unused = 0;\n")
expect_refusal(late_own_process "${root}"
  "test test_first shares scratch_suites but links late_check, which needs a process of its own")

if(failures)
  list(JOIN failures ", " names)
  message(FATAL_ERROR "suite group cases failed: ${names}")
endif()
message(STATUS "suite group cases: as expected")
