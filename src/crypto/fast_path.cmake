# Ed25519 scanning fast path for 64-bit x86 (radix 2^51 with 128-bit products).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  target_sources(crypto PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ed25519_x64.cpp)
  target_compile_definitions(crypto PUBLIC TAVREL_HAVE_ED25519_X64=1)
endif()
