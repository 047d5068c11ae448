# Read-only loaders of the Boost-archive layouts older wallet versions wrote: wallet
# caches, exchange payloads and message store files.
target_sources(wallet PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/legacy_archive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/legacy_exchange.cpp
  ${CMAKE_CURRENT_LIST_DIR}/legacy_message_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/legacy_rct.cpp
  ${CMAKE_CURRENT_LIST_DIR}/legacy_transaction.cpp
  ${CMAKE_CURRENT_LIST_DIR}/legacy_wallet_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/legacy_wallet_cache.cpp)
