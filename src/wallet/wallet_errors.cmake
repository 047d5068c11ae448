# Wallet exceptions, their raising and the mapping of failed daemon answers.
target_sources(wallet PRIVATE ${CMAKE_CURRENT_LIST_DIR}/wallet_errors.cpp)
