# Light-wallet server records (header-only, src/wallet/wallet_light_rpc.h) and "/submit_raw_tx".
target_sources(test_rpc PRIVATE ${CMAKE_CURRENT_LIST_DIR}/light_wallet_records_test.cpp)
