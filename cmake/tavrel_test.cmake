# tavrel_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [ENV VAR=value ...]
#                 [FILTER <gtest filter>] [NO_GTEST_MAIN] [GROUP <executable>] [ALONE]
#                 [WRAPPER <command...>])
# One ctest entry per suite, and one executable unless the folder shares one (GROUP);
# the default label is "unit". FILTER narrows the suite's own entry, as "-<patterns>" for
# cases that only entries of their own can run (their environment is set once per process);
# such a case fails, never skips, where its premise is missing. WRAPPER runs the suite through
# a command (the suite's path and arguments follow it), as TAVREL_WITH_PORT_53.
include_guard(GLOBAL)
find_package(GTest REQUIRED)

set(TAVREL_PYTHON /usr/bin/python3 CACHE FILEPATH "Interpreter with Debian's python3-nacl and python3-pycryptodome")
# clang, for the lock analysis (tests/thread_safety) and the plain test node (tests/functional).
find_program(TAVREL_CLANGXX NAMES clang++ clang++-16 clang++-15 clang++-14)
option(TAVREL_TEST_PCH "Compile GoogleTest and the common standard headers once for all suites" ON)

# Parsing GoogleTest and the standard headers costs every test source the same; one
# precompiled header, built once per build folder, serves every suite. System headers only,
# so a change in our own headers never rebuilds it. Its definitions must be a subset of every
# user's, and its code model theirs (GCC refuses the header otherwise): hence a program
# without definitions of its own.
if(TAVREL_TEST_PCH)
  file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/tests/test_precompiled_headers.cpp"
    CONTENT "// Carries the suites' precompiled header; never run.\nint main() { return 0; }\n")
  add_executable(test_precompiled_headers "${CMAKE_BINARY_DIR}/tests/test_precompiled_headers.cpp")
  target_link_libraries(test_precompiled_headers PRIVATE GTest::gtest Threads::Threads)
  target_precompile_headers(test_precompiled_headers PRIVATE
    "$<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<algorithm$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<array$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<atomic$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<chrono$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<cstdint$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<cstdio$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<cstdlib$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<cstring$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<fstream$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<functional$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<map$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<memory$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<mutex$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<random$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<set$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<sstream$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<stdexcept$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<string$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<thread$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<vector$<ANGLE-R>>")
  # ccache caches users of the header only when GCC names it in the preprocessed text (and
  # with the sloppiness scripts/lib.sh sets); a clang header that records its build time
  # would be refused when restored from the cache.
  target_compile_options(test_precompiled_headers PRIVATE
    "$<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:-fpch-preprocess>"
    "$<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:Clang>>:SHELL:-Xclang -fno-pch-timestamp>")
endif()

# Test sources of one suite compiled together, this many per unit (cmake/tavrel_batches.cmake).
set(TAVREL_TEST_BATCH_SIZE 0 CACHE STRING "Test sources per compiled unit (0: each alone)")
include(tavrel_batches)
include(tavrel_test_groups)

function(tavrel_use_test_pch target)
  if(TAVREL_TEST_PCH)
    target_precompile_headers(${target} REUSE_FROM test_precompiled_headers)
    target_compile_options(${target} PRIVATE
      "$<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:-fpch-preprocess>")
  endif()
endfunction()

# An entry whose host may lack what a case needs (a second processor, room to lock memory, a
# port it may bind) exits with this code there, mapped by the entry's SKIP_RETURN_CODE: ctest
# reports it skipped, with the reason in its output, never passed (tests/support/host_skip.py).
set(TAVREL_SKIP_RETURN_CODE 77)
# Runs a GoogleTest program and exits with that code when a case skipped and none failed.
set(TAVREL_GTEST_HOST_SKIP "${TAVREL_PYTHON}" "${CMAKE_SOURCE_DIR}/tests/support/gtest_host_skip.py")
# Runs a suite where it may bind port 53: as it is, or in a user and network namespace of its
# own; skips where neither can be had.
set(TAVREL_WITH_PORT_53 "${TAVREL_PYTHON}" "${CMAKE_SOURCE_DIR}/tests/support/with_port_53.py")
# tavrel_add_host_skip_test(<name> [LABELS ...] [TIMEOUT s] [ENV VAR=value ...]
#                           COMMAND <suite> --gtest_filter=<cases> [args...]): an entry of GoogleTest
# cases that skip where the host lacks what they need (a processor unit, say), run through
# TAVREL_GTEST_HOST_SKIP: reported skipped there, with the reasons, never passed.
function(tavrel_add_host_skip_test name)
  cmake_parse_arguments(H "" "TIMEOUT" "LABELS;ENV;COMMAND" ${ARGN})
  if(NOT H_COMMAND)
    message(FATAL_ERROR "tavrel_add_host_skip_test: ${name} has no COMMAND")
  endif()
  if(NOT H_LABELS)
    set(H_LABELS unit)
  endif()
  if(NOT H_TIMEOUT)
    set(H_TIMEOUT 600)
  endif()
  list(POP_FRONT H_COMMAND suite)
  if(TARGET ${suite})
    set(suite "$<TARGET_FILE:${suite}>")
  endif()
  add_test(NAME ${name} COMMAND ${TAVREL_GTEST_HOST_SKIP} ${suite} ${H_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS "${H_LABELS}" TIMEOUT ${H_TIMEOUT}
    SKIP_RETURN_CODE ${TAVREL_SKIP_RETURN_CODE})
  if(H_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${H_ENV}")
  endif()
endfunction()

# Folder of the npm oracles (scripts/npm-deps installs them there); recorded now so that
# tests find them however ctest is started.
if(DEFINED ENV{TAVREL_NODE_MODULES} AND NOT "$ENV{TAVREL_NODE_MODULES}" STREQUAL "")
  set(_tavrel_npm_default "$ENV{TAVREL_NODE_MODULES}")
elseif(DEFINED ENV{TAVREL_NPM_DIR} AND NOT "$ENV{TAVREL_NPM_DIR}" STREQUAL "")
  set(_tavrel_npm_default "$ENV{TAVREL_NPM_DIR}/node_modules")
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_tavrel_npm_default "$ENV{XDG_CACHE_HOME}/tavrel-npm/node_modules")
else()
  set(_tavrel_npm_default "$ENV{HOME}/.cache/tavrel-npm/node_modules")
endif()
set(TAVREL_NODE_MODULES "${_tavrel_npm_default}" CACHE PATH "node_modules folder of the npm test oracles")

# Suites find the source and build folders at run time (tests/support/test_paths.h): a
# compiled-in absolute path would make every test compile of a second clone miss the cache.
add_library(test_paths STATIC "${CMAKE_SOURCE_DIR}/tests/support/test_paths.cpp")
target_include_directories(test_paths PUBLIC "${CMAKE_SOURCE_DIR}/tests/support")

# Every ctest entry, however it is added, gets the two folders in its environment and must
# have a timeout: a hung entry would otherwise hold CI until its own limit. The check runs at
# the end of each folder that adds tests and stops the configuration, naming the entries.
function(tavrel_check_test_timeouts)
  get_directory_property(tests TESTS)
  set(missing "")
  foreach(t IN LISTS tests)
    get_test_property(${t} TIMEOUT timeout)
    if(NOT timeout)
      list(APPEND missing ${t})
    endif()
  endforeach()
  if(missing)
    message(FATAL_ERROR "ctest entries without a TIMEOUT in ${CMAKE_CURRENT_SOURCE_DIR}: ${missing}")
  endif()
endfunction()

# ctest starts the costliest entries first, but knows their cost only from an earlier run
# in the same folder (Testing/Temporary/CTestCostData.txt); in a fresh clone the longest
# entries would start late and hold the end of the run. Seconds they took, 8 cores with the
# sanitizers: a starting order only, so rough figures do.
set_property(GLOBAL PROPERTY TAVREL_TEST_COSTS
  test_chain_store_migrate 120
  functional_wallet_ringdb 45
  test_wallet_refresh 184
  functional_lifecycle_shell_creating 75
  functional_lifecycle_shell_everything_else 75
  test_wallet_files 100
  functional_testnode_process_default 129
  functional_engine_options_shell 122
  functional_send_record_shell 50
  functional_shell_behind_dead_refresh 55
  test_chain_native_main 90
  wallet_refresh_chains 100
  functional_shell 86
  functional_scan_binary 50
  functional_testnode_process_regtest 75
  test_wallet_background 66
  functional_tx_blob_check 20
  test_wallet_tx_submit 50
  test_tx_construction 25
  test_wallet_ring_members 160
  test_wallet_tx_planners 200
  test_wallet_transfer_selected 90
  bench_tx_build 75
  test_zurezudozaza_engine 150
  test_wallet_crash_short 125
  test_wallet_engine 105
  test_wallet_engine_link 85
  test_wallet_factories 60
  spend_chain_fixture_store 55
  test_wallet_message_store 55
  test_legacy_cache_open 50
  test_wallet_multisig_node 80
  test_wallet_multisig_setup 35
  test_wallet_multisig_round_kill_short 25)

function(add_test)
  cmake_parse_arguments(T "COMMAND_EXPAND_LISTS" "NAME;WORKING_DIRECTORY" "COMMAND;CONFIGURATIONS" ${ARGV})
  if(T_NAME)
    # An entry that runs a suite of a shared executable runs that one, filtered to its suites.
    tavrel_group_entry_command(${T_NAME} "${T_COMMAND}" command)
  endif()
  if(T_NAME AND NOT command STREQUAL T_COMMAND)
    set(rest "")
    if(T_WORKING_DIRECTORY)
      list(APPEND rest WORKING_DIRECTORY "${T_WORKING_DIRECTORY}")
    endif()
    if(T_CONFIGURATIONS)
      list(APPEND rest CONFIGURATIONS ${T_CONFIGURATIONS})
    endif()
    if(T_COMMAND_EXPAND_LISTS)
      list(APPEND rest COMMAND_EXPAND_LISTS)
    endif()
    _add_test(NAME ${T_NAME} COMMAND ${command} ${rest})
  else()
    _add_test(${ARGV})
  endif()
  if(T_NAME)
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT_MODIFICATION
      "TAVREL_SOURCE_DIR=set:${CMAKE_SOURCE_DIR};TAVREL_BINARY_DIR=set:${CMAKE_BINARY_DIR}")
    get_property(costs GLOBAL PROPERTY TAVREL_TEST_COSTS)
    list(FIND costs ${T_NAME} at)
    if(at GREATER -1)
      math(EXPR at "${at} + 1")
      list(GET costs ${at} cost)
      set_tests_properties(${T_NAME} PROPERTIES COST ${cost})
    endif()
  endif()
  get_directory_property(scheduled TAVREL_TIMEOUT_CHECK_SCHEDULED)
  if(NOT scheduled)
    set_directory_properties(PROPERTIES TAVREL_TIMEOUT_CHECK_SCHEDULED ON)
    cmake_language(DEFER CALL tavrel_check_test_timeouts)
  endif()
endfunction()

# tavrel_add_missing_tool_test(<name> <labels> <text>): the entry <name> could not be made, as a
# tool or input was missing when the tree was configured; it fails with <text> instead of
# vanishing from the run.
function(tavrel_add_missing_tool_test name labels text)
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} "-DWHAT=${text}" -P ${CMAKE_SOURCE_DIR}/cmake/tavrel_missing_tool.cmake)
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 60)
endfunction()

# What every suite executable links and compiles with.
function(tavrel_setup_test_target name no_gtest_main)
  if(no_gtest_main)
    target_link_libraries(${name} PRIVATE GTest::gtest Threads::Threads)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main Threads::Threads)
  endif()
  target_link_libraries(${name} PRIVATE test_paths)
  target_compile_definitions(${name} PRIVATE TAVREL_PYTHON="${TAVREL_PYTHON}")
endfunction()

option(TAVREL_TEST_GROUPS "Compile the suites of a folder that asks for it into one executable" ON)

# scripts/test builds only what the unit and functional entries run: a suite program that only
# other labels run (soak, crash, ...) and the launchers of grouped suites (every entry runs the
# shared executable itself) are built on request. Such a program's entries build it first.
option(TAVREL_LEAN_DEFAULT_BUILD "Leave out of the default build what no unit or functional entry runs" OFF)

# The entry that builds <target> for the entries of <test>, once per target.
function(tavrel_build_on_request target test)
  set(builder build_on_request_${target})
  if(NOT TEST ${builder})
    _add_test(NAME ${builder} COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${target})
    set_tests_properties(${builder} PROPERTIES TIMEOUT 1800 FIXTURES_SETUP ${builder} RUN_SERIAL ON)
  endif()
  get_test_property(${test} LABELS labels)
  set_property(TEST ${builder} APPEND PROPERTY LABELS ${labels})
  get_property(builder_labels TEST ${builder} PROPERTY LABELS)
  list(REMOVE_DUPLICATES builder_labels)
  set_tests_properties(${builder} PROPERTIES LABELS "${builder_labels}")
  set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED ${builder})
endfunction()

# GROUP <executable> (or TAVREL_TEST_GROUP set in the folder): the suite is compiled into that
# executable with the folder's other suites (cmake/tavrel_test_groups.cmake); ALONE keeps it out.
function(tavrel_add_test name)
  cmake_parse_arguments(A "NO_GTEST_MAIN;ALONE" "TIMEOUT;GROUP;FILTER" "SOURCES;LIBS;LABELS;ENV;WRAPPER" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  tavrel_setup_test_target(${name} "${A_NO_GTEST_MAIN}")
  set(group "")
  if(TAVREL_TEST_GROUPS AND NOT A_NO_GTEST_MAIN AND NOT A_ALONE)
    if(A_GROUP)
      set(group "${A_GROUP}")
    elseif(TAVREL_TEST_GROUP)
      set(group "${TAVREL_TEST_GROUP}")
    endif()
  endif()
  if(group)
    # Batched with the group once the folder is read, or alone if it must stay alone; the
    # precompiled header is given then too (a member's launcher does without it).
    tavrel_group_add_member(${group} ${name})
  else()
    tavrel_use_test_pch(${name})
  endif()
  if(NOT group AND TAVREL_TEST_BATCH_SIZE GREATER 1)
    # Sources arrive later too (fragments), so batch them once the folder is read.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL tavrel_batch_sources [[${name}]] [[${TAVREL_TEST_BATCH_SIZE}]])")
  endif()
  if(NOT A_LABELS)
    set(A_LABELS unit)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  set(filter_argument "")
  if(A_FILTER)
    # Given as an argument, so that a grouped entry keeps it within its own suites.
    set(filter_argument "--gtest_filter=${A_FILTER}")
  endif()
  if(A_WRAPPER)
    add_test(NAME ${name} COMMAND ${A_WRAPPER} $<TARGET_FILE:${name}> ${filter_argument})
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE ${TAVREL_SKIP_RETURN_CODE})
  else()
    add_test(NAME ${name} COMMAND ${name} ${filter_argument})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT})
  if(TAVREL_LEAN_DEFAULT_BUILD AND NOT group AND NOT "unit" IN_LIST A_LABELS AND NOT "functional" IN_LIST A_LABELS)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    tavrel_build_on_request(${name} ${name})
  endif()
  if(A_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${A_ENV}")
  endif()
endfunction()

# tavrel_add_lowered_runs(<entry> [CEILINGS avx2|portable ...] COMMAND <program> [args...]
#                         [ENV VAR=value ...]): <entry> once more with the processor probe lowered
# to AVX2 and once to the portable code (<entry>_ceiling_avx2, <entry>_ceiling_portable), so that a
# host with more units also proves the hosts with fewer; CEILINGS keeps only those named, for a
# suite whose path the other ceiling leaves as it is on every host. Each takes the entry's labels
# (adding "lowered"), timeout, environment and fixtures; COMMAND is usually the suite narrowed to
# its processor-dependent cases.
function(tavrel_add_lowered_runs entry)
  cmake_parse_arguments(L "" "" "CEILINGS;COMMAND;ENV" ${ARGN})
  if(NOT L_CEILINGS)
    set(L_CEILINGS avx2 portable)
  endif()
  if(NOT TEST ${entry})
    message(FATAL_ERROR "tavrel_add_lowered_runs: no entry ${entry} in this folder")
  endif()
  foreach(what LABELS TIMEOUT ENVIRONMENT FIXTURES_REQUIRED)
    get_test_property(${entry} ${what} entry_${what})
    if(NOT entry_${what})
      set(entry_${what} "")
    endif()
  endforeach()
  foreach(ceiling IN LISTS L_CEILINGS)
    if(NOT ceiling MATCHES "^(avx2|portable)$")
      message(FATAL_ERROR "tavrel_add_lowered_runs: ${entry}: no lowered run for the ceiling ${ceiling}")
    endif()
    set(name ${entry}_ceiling_${ceiling})
    add_test(NAME ${name} COMMAND ${L_COMMAND})
    set_tests_properties(${name} PROPERTIES LABELS "${entry_LABELS};lowered" TIMEOUT "${entry_TIMEOUT}"
      ENVIRONMENT "${entry_ENVIRONMENT};${L_ENV};TAVREL_CPU_CEILING=${ceiling}")
    if(entry_FIXTURES_REQUIRED)
      set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${entry_FIXTURES_REQUIRED}")
    endif()
  endforeach()
endfunction()
