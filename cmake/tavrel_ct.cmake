# Plain (unsanitized) builds of the curve and RingCT sources for the constant-time
# harnesses: memcheck cannot run a sanitized binary. Each source is compiled once here
# and every harness links these, so no harness rebuilds another's sources.
include_guard(GLOBAL)

add_library(ct_plain_curve STATIC
  ${CMAKE_SOURCE_DIR}/src/crypto/cpu_features.c
  ${CMAKE_SOURCE_DIR}/src/crypto/crypto-ops.c
  ${CMAKE_SOURCE_DIR}/src/crypto/curve_51.c
  ${CMAKE_SOURCE_DIR}/src/crypto/keccak.c
  ${CMAKE_SOURCE_DIR}/src/crypto/keccak_lanes.c
  ${CMAKE_SOURCE_DIR}/src/crypto/hash.c)
target_include_directories(ct_plain_curve PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_compile_options(ct_plain_curve PUBLIC -fno-sanitize=all -O2)
target_link_options(ct_plain_curve INTERFACE -fno-sanitize=all)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  target_sources(ct_plain_curve PRIVATE ${CMAKE_SOURCE_DIR}/src/crypto/curve_x64.c
    ${CMAKE_SOURCE_DIR}/src/crypto/ed25519_x64.cpp)
  target_compile_definitions(ct_plain_curve PUBLIC TAVREL_HAVE_ED25519_X64=1)
endif()

# RingCT key arithmetic with a silent log in place of the real sink.
add_library(ct_plain_ringct STATIC
  ${CMAKE_SOURCE_DIR}/src/ringct/rctOps.cpp
  ${CMAKE_SOURCE_DIR}/src/ringct/rctTypes.cpp
  ${CMAKE_SOURCE_DIR}/src/ringct/rct_tables.cpp
  ${CMAKE_SOURCE_DIR}/contrib/orvik/src/memwipe.cpp
  ${CMAKE_SOURCE_DIR}/contrib/orvik/src/mlocker.cpp
  ${CMAKE_SOURCE_DIR}/tests/ringct/ct_stubs.cpp
  ${CMAKE_SOURCE_DIR}/tests/ringct/ct_subgroup_stand_in.cpp)
target_include_directories(ct_plain_ringct PUBLIC ${CMAKE_SOURCE_DIR}/contrib/orvik/include)
target_link_libraries(ct_plain_ringct PUBLIC ct_plain_curve sodium::sodium)
