# The test node's answers over HTTP against its own store.
include(${CMAKE_SOURCE_DIR}/tests/support/test_chain_builder.cmake)
tavrel_add_test(test_testnode_replies
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/testnode/node_replies_test.cpp
  LIBS testnode_replies test_chain_builder lmdb::lmdb
  LABELS functional TIMEOUT 600
  ENV LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp)
target_include_directories(test_testnode_replies PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tests/zazorededa_core ${CMAKE_SOURCE_DIR}/tests/blockchain_db)

# The node as a process: asked through the framework and read with jq, judged by its store read with
# python3-lmdb, signed spends from a helper that follows the node's chain; the wallet
# smoke check drives the real wallet program. The same cases again on the
# regression-test schedule.
add_executable(testnode_spend_maker ${CMAKE_CURRENT_LIST_DIR}/testnode/spend_maker.cpp)
target_link_libraries(testnode_spend_maker PRIVATE test_chain_builder rpc orvik)
# The node under traffic on loopback, one bounded case per entry: reads polled while it
# mines, short, idle and slow connections, large bodies, malformed calls, its own miner.
foreach(_case info_while_mining:1200 sequential_connections:1500 idle_connections:300 connection_limits:300
              large_bodies:1200 malformed_calls:300 miner_first_block:600)
  string(REPLACE ":" ";" _pair "${_case}")
  list(GET _pair 0 _name)
  list(GET _pair 1 _timeout)
  add_test(NAME functional_testnode_load_${_name}
           COMMAND "${TAVREL_PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/testnode/node_load_test.py"
                   "$<TARGET_FILE:tavrel-testnode>" "$<TARGET_FILE:testnode_spend_maker>" ${_name})
  set_tests_properties(functional_testnode_load_${_name} PROPERTIES LABELS functional TIMEOUT ${_timeout}
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp")
endforeach()

# A sanitized node allocates through the sanitizer's allocator, which hands large blocks back
# by itself; the node's own allocator setting acts only in a node built without them, as users
# get it. Such a node (no tests) is built beside this one for that case, at -O0: the case reads
# its allocator (glibc's, whatever the compiler), not its speed. Its C++ is compiled by clang
# where the lock check has one: 161 CPU-s against GCC's 239.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[a-z,]*address")
  include(ExternalProject)
  set(TAVREL_PLAIN_NODE_JOBS 2 CACHE STRING "Parallel jobs of the build of the test node without sanitizers")
  set(_plain_dir ${CMAKE_BINARY_DIR}/plain-testnode)
  set(_plain_compilers "")
  if(TAVREL_CLANGXX)
    set(_plain_compilers -DCMAKE_CXX_COMPILER=${TAVREL_CLANGXX})
  endif()
  ExternalProject_Add(plain_testnode
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${_plain_dir}
    CMAKE_GENERATOR Ninja
    CMAKE_ARGS ${_plain_compilers} -DCMAKE_BUILD_TYPE=None -DCMAKE_C_FLAGS=-O0 -DCMAKE_CXX_FLAGS=-O0 -DTAVREL_BUILD_TESTS=OFF
               -DTAVREL_BUILD_BENCH=OFF -DTAVREL_BUILD_FUZZ=OFF -DTAVREL_LIBRARY_BATCH_SIZE=8
               -DTAVREL_WARNINGS_ARE_ERRORS=${TAVREL_WARNINGS_ARE_ERRORS}
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${_plain_dir} --target tavrel-testnode -j ${TAVREL_PLAIN_NODE_JOBS}
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${_plain_dir}/tools/tavrel-testnode
    INSTALL_COMMAND "")
  add_test(NAME functional_testnode_load_large_bodies_plain
           COMMAND "${TAVREL_PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/testnode/node_load_test.py"
                   "${_plain_dir}/tools/tavrel-testnode" "$<TARGET_FILE:testnode_spend_maker>" large_bodies)
  set_tests_properties(functional_testnode_load_large_bodies_plain PROPERTIES LABELS functional TIMEOUT 600)
endif()

if(TARGET tavrel-wallet-cli)
  foreach(_schedule default regtest)
    set(_extra)
    if(_schedule STREQUAL "regtest")
      set(_extra --regtest)
    endif()
    add_test(NAME functional_testnode_process_${_schedule}
             COMMAND "${TAVREL_PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/testnode/node_process_test.py"
                     "$<TARGET_FILE:tavrel-testnode>" "$<TARGET_FILE:testnode_spend_maker>"
                     "$<TARGET_FILE:tavrel-wallet-cli>" ${_extra})
    set_tests_properties(functional_testnode_process_${_schedule} PROPERTIES LABELS functional TIMEOUT 1500
      ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp")
  endforeach()
endif()
