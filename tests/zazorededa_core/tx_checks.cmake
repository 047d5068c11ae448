target_sources(test_zazorededa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/tx_semantic_checks_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data_cache_test.cpp)
target_include_directories(test_zazorededa_core PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(test_zazorededa_core PRIVATE sodium::sodium)
target_sources(test_zazorededa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/tx_verification_utils_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rct_verify_counter.cpp)
# The suite counts the calls into the RingCT verifiers and may fix their answers: through
# the linker's --wrap over static libraries, by defining the verifiers over shared ones.
if(TAVREL_SHARED_LIBS)
  target_compile_definitions(test_zazorededa_core PRIVATE TAVREL_VERIFIERS_INTERPOSED=1)
  target_link_libraries(test_zazorededa_core PRIVATE ${CMAKE_DL_LIBS})
else()
  target_link_options(test_zazorededa_core PRIVATE
    "LINKER:--wrap=_ZN3rct6verRctERKNS_6rctSigEb"
    "LINKER:--wrap=_ZN3rct21verRctSemanticsSimpleERKNS_6rctSigE"
    "LINKER:--wrap=_ZN3rct21verRctSemanticsSimpleERKSt6vectorIPKNS_6rctSigESaIS3_EE"
    "LINKER:--wrap=_ZN3rct24verRctNonSemanticsSimpleERKNS_6rctSigE")
endif()
target_sources(test_zazorededa_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/real_signatures_test.cpp)
# Whole signed transactions come from the RingCT suite's fixture.
target_include_directories(test_zazorededa_core PRIVATE ${CMAKE_SOURCE_DIR}/tests/ringct)
# The wallet's ring sanity check, over gathered indices and over serialised transactions.
target_sources(test_zazorededa_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tx_sanity_check_test.cpp)
