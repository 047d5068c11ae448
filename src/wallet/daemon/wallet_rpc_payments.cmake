# Paid daemon calls on the engine's side: the books, the payment parameters and credit mining.
target_sources(wallet PRIVATE ${CMAKE_CURRENT_LIST_DIR}/wallet_rpc_payments.cpp)
target_link_libraries(wallet PUBLIC crypto zazorededa_basic)
