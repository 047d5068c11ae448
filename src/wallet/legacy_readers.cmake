# Read-only loaders of the Boost-archive layouts older wallet versions wrote.
target_sources(wallet PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/legacy_archive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/legacy_exchange.cpp
  ${CMAKE_CURRENT_LIST_DIR}/legacy_rct.cpp
  ${CMAKE_CURRENT_LIST_DIR}/legacy_transaction.cpp
  ${CMAKE_CURRENT_LIST_DIR}/legacy_wallet_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/legacy_wallet_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_legacy_cache.cpp)
