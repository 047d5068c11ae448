# tavrel_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [ENV VAR=value ...])
# One executable and one ctest entry per suite; the default label is "unit".
include_guard(GLOBAL)
find_package(GTest REQUIRED)

set(TAVREL_PYTHON /usr/bin/python3 CACHE FILEPATH "Interpreter with Debian's python3-nacl and python3-pycryptodome")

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

function(tavrel_add_test name)
  cmake_parse_arguments(A "NO_GTEST_MAIN" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  if(A_NO_GTEST_MAIN)
    target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest Threads::Threads)
  else()
    target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  endif()
  target_compile_definitions(${name} PRIVATE
    TAVREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TAVREL_BINARY_DIR="${CMAKE_BINARY_DIR}"
    TAVREL_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data"
    TAVREL_PYTHON="${TAVREL_PYTHON}")
  if(NOT A_LABELS)
    set(A_LABELS unit)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT})
  if(A_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${A_ENV}")
  endif()
endfunction()
