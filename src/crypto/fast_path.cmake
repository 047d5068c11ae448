# Output-scanning key operations and the field/group backend: run-time choice between
# the x86-64 fast path (MULX/ADX, 64-bit limbs) and the portable code.
target_sources(crypto PRIVATE ${CMAKE_CURRENT_LIST_DIR}/fast_scan.cpp)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  target_sources(crypto PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ed25519_x64.cpp ${CMAKE_CURRENT_LIST_DIR}/curve_x64.c)
  target_compile_definitions(crypto PUBLIC TAVREL_HAVE_ED25519_X64=1)
endif()
