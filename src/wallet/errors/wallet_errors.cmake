# Wallet exceptions, their raising and the mapping of failed daemon answers.
target_sources(wallet PRIVATE ${CMAKE_CURRENT_LIST_DIR}/wallet_errors.cpp)
# The daemon's error-code texts and status strings come from the RPC records.
target_link_libraries(wallet PUBLIC rpc zazorededa_basic)
