# The layers of the tree's libraries, lowest first (docs/architecture.md, "Layers"). A library
# may link or include only libraries of lower layers and those listed before it in its own
# layer, so each list is in dependency order. Every library under src/ and contrib/ must
# sit in one list; change the table and this file together.
set(TAVREL_LAYER_0 orvik keccak common)
set(TAVREL_LAYER_1 crypto)
set(TAVREL_LAYER_2 serialization ringct zazorededa_records mnemonics)
set(TAVREL_LAYER_3 device zazorededa_basic)
set(TAVREL_LAYER_4 hardforks net ringct_sigs rpc checkpoints)
set(TAVREL_LAYER_5 blockchain_db blockchain_db_lmdb staking zazorededa_core)
set(TAVREL_LAYER_6 multisig wallet)
set(TAVREL_LAYER_7 zurezudozaza_shell)
set(TAVREL_LAYER_COUNT 8)

# The folders inside a library, lowest first, where its folders have an order of their own
# (TAVREL_FOLDER_LAYER_<library>_<n> and TAVREL_FOLDER_LAYER_COUNT_<library>, paths from the
# source root): a file may include headers of its own folder layer and of those below. Every
# file of such a library lies in a listed folder. The wallet's record and service folders sit
# below the engine's; the engine object and the state it holds sit below its job folders,
# whose units add the engine's members, so the engine's face never depends on a job.
set(TAVREL_FOLDER_LAYER_wallet_0 src/wallet/errors src/wallet/startup src/wallet/files src/wallet/legacy
  src/wallet/daemon src/wallet/rings src/wallet/exchange src/wallet/multisig src/wallet/message_store)
set(TAVREL_FOLDER_LAYER_wallet_1 src/wallet/engine)
set(TAVREL_FOLDER_LAYER_wallet_2 src/wallet/spend src/wallet/sync src/wallet/proofs src/wallet/offline
  src/wallet/cosign src/wallet/lifecycle)
set(TAVREL_FOLDER_LAYER_COUNT_wallet 3)
# The includes that run up a folder layer all the same, as pairs of including file and
# header: the light-wallet client calls the engine's event receiver, and the keys file
# pieces and the wallet description work on the engine object.
set(TAVREL_FOLDER_UPWARD_INCLUDES
  src/wallet/daemon/light_wallet.h src/wallet/engine/wallet_callback.h
  src/wallet/files/keys_file.h src/wallet/engine/vivero2.h
  src/wallet/files/wallet_description.cpp src/wallet/engine/vivero2.h)

# A header in a folder that two libraries share belongs to the library that builds the
# source of the same name; the headers without one are assigned here (path from the
# source root, then the owning library).
set(TAVREL_SHARED_FOLDER_HEADERS
  src/crypto/crypto_types.h keccak
  src/crypto/random_internal.h keccak
  src/crypto/keccak_lanes_kernel.inc keccak
  src/crypto/keccak_lanes_kernels.h keccak
  src/crypto/aes_hw.h crypto
  src/crypto/aes_tables.h crypto
  src/crypto/batch_scan.h crypto
  src/crypto/batch_scan_field_ifma.inc crypto
  src/crypto/batch_scan_field_mul32.inc crypto
  src/crypto/batch_scan_avx512_ops.inc crypto
  src/crypto/batch_scan_avx512_intrinsics.h crypto
  src/crypto/batch_scan_group.inc crypto
  src/crypto/ed25519_x64_table.inc crypto
  src/crypto/curve_backend.h crypto
  src/crypto/curve_group.inc crypto
  src/crypto/curve_tables_51.inc crypto
  src/crypto/curve_tables_x64.inc crypto
  src/crypto/field_51.h crypto
  src/crypto/field_bound_check.h crypto
  src/crypto/field_x64.h crypto
  src/crypto/field_words.h crypto
  src/ringct/bulletproofs_internal.h ringct
  src/ringct/bulletproofs_plus_internal.h ringct
  src/ringct/rct_sigs_internal.h ringct_sigs
  src/zazorededa_basic/zazorededa_basic.h zazorededa_records
  src/zazorededa_basic/tx_block.h zazorededa_records
  src/zazorededa_basic/tx_source_entry.h zazorededa_records
  src/zazorededa_basic/tx_destination_entry.h zazorededa_records
  src/zazorededa_basic/subaddress_index.h zazorededa_records
  src/zazorededa_basic/record_serialization.h zazorededa_records
  src/zazorededa_basic/emission_amounts.h zazorededa_records
  src/zazorededa_basic/emission_schedule.h zazorededa_records
  src/zazorededa_basic/account_address_binding.h zazorededa_basic
  src/zazorededa_basic/daemon_reply_entries.h zazorededa_basic
  src/zazorededa_basic/relay_method.h zazorededa_basic
  src/zazorededa_basic/verification_context.h zazorededa_basic
  src/zazorededa_basic/staking_claim_tag.h zazorededa_basic
  src/zazorededa_basic/tvrl_policy_counters.h zazorededa_basic
  src/zazorededa_basic/transaction_hash_parts.h zazorededa_basic)
