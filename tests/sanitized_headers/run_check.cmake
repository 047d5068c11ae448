# Builds a small tree the way the build compiles libraries and test code, then runs each call
# of the planted faults and requires the sanitizers' report (see CMakeLists.txt).
#
# planted.h holds two header-defined functions, kept out of line as large product functions
# are: one reads one element past its buffer, one overflows a signed sum. lib_core takes the
# options of libraries outside the hot list, lib_glue those of the glue libraries; the suite
# takes the test code's and calls both libraries and the functions itself, so the libraries'
# references resolve against a copy in the suite as they do in the real suites.
cmake_minimum_required(VERSION 3.25)

foreach(v WORK_DIR GENERATOR CXX CXX_FLAGS LIBRARY_KIND)
  if(NOT DEFINED ${v} OR "${${v}}" STREQUAL "")
    message(FATAL_ERROR "run_check.cmake needs -D${v}=...")
  endif()
endforeach()

set(src "${WORK_DIR}/src")
set(bin "${WORK_DIR}/build")
file(REMOVE_RECURSE "${WORK_DIR}")

file(WRITE "${src}/planted.h" [=[
#pragma once
#include <cstddef>

// Reads count + 1 elements: one past the end of a buffer of count.
__attribute__((noinline)) inline long planted_sum(const int* values, std::size_t count)
{
  long sum = 0;
  for (std::size_t i = 0; i <= count; ++i)
    sum += values[i];
  return sum;
}

__attribute__((noinline)) inline int planted_add(int a, int b)
{
  return a + b;
}
]=])
foreach(level core glue)
  file(WRITE "${src}/lib_${level}.h" "#pragma once\n#include <cstddef>\n"
    "long ${level}_sum(std::size_t size);\nint ${level}_add(int a, int b);\n")
  file(WRITE "${src}/lib_${level}.cpp" "#include \"lib_${level}.h\"\n#include \"planted.h\"\n#include <memory>\n"
    "long ${level}_sum(std::size_t size)\n{\n"
    "  std::unique_ptr<int[]> values(new int[size]());\n  return planted_sum(values.get(), 3);\n}\n"
    "int ${level}_add(int a, int b) { return planted_add(a, b); }\n")
endforeach()
file(WRITE "${src}/suite.cpp" [=[
#include "lib_core.h"
#include "lib_glue.h"
#include "planted.h"
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

// suite <core|glue|test> <sum|add> <argument>: one call per process, so each is reported alone.
// planted_sum reads four elements of a buffer of <argument>; planted_add adds it to INT_MAX.
int main(int argc, char** argv)
{
  if (argc != 4)
    return 2;
  const char* caller = argv[1];
  const bool sum = std::strcmp(argv[2], "sum") == 0;
  const long arg = std::atol(argv[3]);
  long result = 0;
  if (std::strcmp(caller, "core") == 0)
    result = sum ? core_sum(arg) : core_add(INT_MAX, static_cast<int>(arg));
  else if (std::strcmp(caller, "glue") == 0)
    result = sum ? glue_sum(arg) : glue_add(INT_MAX, static_cast<int>(arg));
  else if (sum)
  {
    std::unique_ptr<int[]> values(new int[arg]());
    result = planted_sum(values.get(), 3);
  }
  else
    result = planted_add(INT_MAX, static_cast<int>(arg));
  std::printf("result %ld\n", result);
  return 0;
}
]=])
file(WRITE "${src}/CMakeLists.txt" [=[
cmake_minimum_required(VERSION 3.25)
project(planted_faults LANGUAGES CXX)
separate_arguments(library_flags UNIX_COMMAND "${LIBRARY_FLAGS}")
separate_arguments(glue_flags UNIX_COMMAND "${GLUE_FLAGS}")
separate_arguments(test_flags UNIX_COMMAND "${TEST_FLAGS}")
add_library(lib_core ${LIBRARY_KIND} lib_core.cpp)
target_compile_options(lib_core PRIVATE ${library_flags})
add_library(lib_glue ${LIBRARY_KIND} lib_glue.cpp)
target_compile_options(lib_glue PRIVATE ${library_flags} ${glue_flags})
add_executable(suite suite.cpp)
target_compile_options(suite PRIVATE ${test_flags})
target_link_libraries(suite PRIVATE lib_core lib_glue)
]=])

execute_process(COMMAND ${CMAKE_COMMAND} -S "${src}" -B "${bin}" -G "${GENERATOR}"
    -DCMAKE_BUILD_TYPE=None "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINK_FLAGS}" "-DCMAKE_SHARED_LINKER_FLAGS=${SHARED_LINK_FLAGS}"
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON "-DLIBRARY_KIND=${LIBRARY_KIND}"
    "-DLIBRARY_FLAGS=${LIBRARY_FLAGS}" "-DGLUE_FLAGS=${GLUE_FLAGS}" "-DTEST_FLAGS=${TEST_FLAGS}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the scratch tree failed:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${bin}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the scratch tree failed:\n${out}")
endif()
message(STATUS "scratch tree: test code ${TEST_FLAGS}; libraries ${LIBRARY_KIND} ${LIBRARY_FLAGS}; glue ${GLUE_FLAGS}")

set(do_ub OFF)
if(CXX_FLAGS MATCHES "-fsanitize=[a-z,]*undefined")
  set(do_ub ON)
endif()

# <caller> <function> <argument> <expected report, or CLEAN for a run that must succeed>
set(cases
  "core|sum|4|CLEAN"
  "core|sum|3|AddressSanitizer: heap-buffer-overflow"
  "glue|sum|3|AddressSanitizer: heap-buffer-overflow"
  "test|sum|3|AddressSanitizer: heap-buffer-overflow")
if(do_ub)
  list(APPEND cases
    "core|add|0|CLEAN"
    "core|add|1|runtime error: signed integer overflow"
    "glue|add|1|runtime error: signed integer overflow"
    "test|add|1|runtime error: signed integer overflow")
endif()

set(failures "")
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" f "${c}")
  list(GET f 0 caller)
  list(GET f 1 fn)
  list(GET f 2 arg)
  list(GET f 3 expect)
  # Leak checking off: a run stopped by a report leaves its buffer behind.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1
      "${bin}/suite" ${caller} ${fn} ${arg}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(what "planted_${fn} called from ${caller} with ${arg}")
  if(expect STREQUAL "CLEAN")
    if(NOT rc EQUAL 0 OR NOT out MATCHES "^result ")
      string(APPEND failures "${what}: expected a clean run, got exit ${rc}:\n${out}${err}\n")
    endif()
  else()
    string(FIND "${err}" "${expect}" at)
    if(rc EQUAL 0 OR at EQUAL -1 OR NOT err MATCHES "planted_${fn}")
      string(APPEND failures "${what}: expected \"${expect}\" in planted_${fn}, got exit ${rc}:\n${out}${err}\n")
    else()
      message(STATUS "${what}: reported")
    endif()
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "header-defined code ran without the sanitizers:\n${failures}")
endif()
message(STATUS "every call of the planted faults was reported")
