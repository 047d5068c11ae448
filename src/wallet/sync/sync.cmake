# Following the chain: background sync, the restore date, the pool, the chain's genesis,
# reorganisations and downloads, scanning, the refresh and its pipeline, rescans, balances
# and the payment history.
target_sources(wallet PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/background_sync.cpp
  ${CMAKE_CURRENT_LIST_DIR}/restore_date.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pool_entries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pool_queries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chain_genesis.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chain_reorg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chain_download.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chain_fast_sync.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chain_genesis_scan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scan_outputs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scan_process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pool_unconfirmed.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pool_tracking.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pool_processing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/balance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/refresh_pipeline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/refresh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rescan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rescan_tx.cpp
  ${CMAKE_CURRENT_LIST_DIR}/payment_history.cpp)
