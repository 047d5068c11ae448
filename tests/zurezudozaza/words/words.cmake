# The words of the transfer, sweep and proof commands, and the setting parsers (in the
# engine suite, which the commands' fragment makes).
target_sources(test_zurezudozaza PRIVATE ${CMAKE_CURRENT_LIST_DIR}/transfer_words_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/proof_words_test.cpp)
target_sources(test_zurezudozaza_engine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/setting_parsers_test.cpp)
