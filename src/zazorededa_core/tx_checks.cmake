# Chain-free transaction checks: semantics and the non-input consensus checks with the
# verified-signature cache.
target_sources(zazorededa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/tx_semantic_checks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tx_verification_utils.cpp)
target_link_libraries(zazorededa_core PRIVATE sodium::sodium)
