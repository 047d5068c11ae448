tavrel_add_fuzz(light_wallet_reply_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/light_wallet_reply_fuzz.cpp LIBS wallet
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/light_wallet_reply_corpus SECONDS 60)
# The engine members the light-wallet client suites set up (light_wallet_engine_members.h).
target_include_directories(light_wallet_reply_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/wallet)
