# The wallet engine object, split by concern: lifecycle, callbacks and devices, key
# protection, files and locks, the keys file, the cache file and background sync, the
# daemon link, wallet generation, frozen outputs, input selection and ring members, the
# planner's transaction record, the builders of one transaction, transaction proofs, the
# check of built transactions and their submission, and the transfer and sweep planners.
target_sources(wallet PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vivero2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_callbacks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_keys_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_background.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_user_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_subaddresses.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_uris.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_daemon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_generate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_rings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_distribution.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_mining_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_factories.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_json.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_legacy_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_restore_date.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_multisig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_multisig_setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_multisig_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_key_images.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_outputs_exchange.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_tx_sets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_multisig_tx_sets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_pool_entries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_pool_queries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_chain_genesis.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_chain_reorg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_chain_download.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_chain_fast_sync.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_chain_genesis_scan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_scan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_scan_outputs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_scan_process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_pool_unconfirmed.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_pool_tracking.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_pool_processing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_balance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_refresh_pipeline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_refresh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_rescan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_rescan_tx.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_multisig_rescan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_fees.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_frozen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_input_selection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_ring_members.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tx_accumulator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_transfer_selected.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_tx_proofs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_sanity_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_submit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_transfer_planner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_sweep_planner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_tx_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_message_signatures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_spend_proofs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_payment_history.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_reserve_proofs.cpp)
target_link_libraries(wallet PUBLIC device crypto ringct_sigs ringct zazorededa_basic zazorededa_core hardforks checkpoints mnemonics net multisig Boost::thread
  Boost::filesystem OpenSSL::Crypto)
# The packaged JSON parser adds an offset to its empty stack's null pointer on its first
# push (never dereferenced); clang's sanitizer stops there, so that one check is left out
# of the unit that parses keys documents.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/vivero2_keys_file.cpp PROPERTIES
    COMPILE_OPTIONS -fno-sanitize=pointer-overflow)
endif()
