target_sources(test_wallet PRIVATE ${CMAKE_CURRENT_LIST_DIR}/wallet_errors_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wallet_error_texts_test.cpp)
