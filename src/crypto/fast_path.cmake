# Output-scanning key operations and the field/group backend: run-time choice between
# the x86-64 fast path (MULX/ADX, 64-bit limbs) and the portable code.
target_sources(crypto PRIVATE ${CMAKE_CURRENT_LIST_DIR}/fast_scan.cpp)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  target_sources(crypto PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ed25519_x64.cpp ${CMAKE_CURRENT_LIST_DIR}/curve_x64.c)
  target_compile_definitions(crypto PUBLIC TAVREL_HAVE_ED25519_X64=1)
  # Batch derivations, 8 at a time on AVX-512 (with or without IFMA), 4 on AVX2; each
  # kernel unit alone is built for its instructions, and runs only after the processor
  # check in fast_scan.cpp.
  include(CheckCXXCompilerFlag)
  function(tavrel_batch_scan_kernel unit flags definition)
    string(REPLACE ";" " " flag_text "${flags}")
    check_cxx_compiler_flag("${flag_text}" TAVREL_CXX_HAS_${definition})
    if(TAVREL_CXX_HAS_${definition})
      target_sources(crypto PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${unit})
      set_source_files_properties(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${unit} PROPERTIES
        COMPILE_OPTIONS "${flags}" SKIP_UNITY_BUILD_INCLUDE ON SKIP_PRECOMPILE_HEADERS ON)
      target_compile_definitions(crypto PRIVATE TAVREL_HAVE_BATCH_SCAN_${definition}=1)
    endif()
  endfunction()
  tavrel_batch_scan_kernel(batch_scan_ifma.cpp "-mavx512f;-mavx512ifma" IFMA)
  tavrel_batch_scan_kernel(batch_scan_avx512.cpp "-mavx512f" AVX512)
  tavrel_batch_scan_kernel(batch_scan_avx2.cpp "-mavx2" AVX2)
endif()
