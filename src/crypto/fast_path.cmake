# Output-scanning key operations and the field/group backend: run-time choice between
# the x86-64 fast path (MULX/ADX, 64-bit limbs) and the portable code.
target_sources(crypto PRIVATE ${CMAKE_CURRENT_LIST_DIR}/fast_scan.cpp)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  target_sources(crypto PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ed25519_x64.cpp ${CMAKE_CURRENT_LIST_DIR}/curve_x64.c)
  target_compile_definitions(crypto PUBLIC TAVREL_HAVE_ED25519_X64=1)
  # Eight derivations at a time on AVX-512 IFMA; only this unit is built for those
  # instructions, and it runs only after the processor check.
  include(CheckCXXCompilerFlag)
  check_cxx_compiler_flag("-mavx512f -mavx512ifma" TAVREL_CXX_HAS_IFMA)
  if(TAVREL_CXX_HAS_IFMA)
    target_sources(crypto PRIVATE ${CMAKE_CURRENT_LIST_DIR}/batch_scan_ifma.cpp)
    set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/batch_scan_ifma.cpp PROPERTIES
      COMPILE_OPTIONS "-mavx512f;-mavx512ifma" SKIP_UNITY_BUILD_INCLUDE ON)
    target_compile_definitions(crypto PRIVATE TAVREL_HAVE_BATCH_SCAN_IFMA=1)
  endif()
endif()
