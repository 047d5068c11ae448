// Usage texts that handlers print, untranslated, when their arguments do not fit.
#pragma once

namespace zazorededa {

extern const char* const USAGE_START_MINING;
extern const char* const USAGE_SET_DAEMON;
extern const char* const USAGE_SHOW_BALANCE;
extern const char* const USAGE_INCOMING_TRANSFERS;
extern const char* const USAGE_PAYMENTS;
extern const char* const USAGE_TRANSFER;
extern const char* const USAGE_SWEEP_ALL;
extern const char* const USAGE_SWEEP_ACCOUNT;
extern const char* const USAGE_SWEEP_BELOW;
extern const char* const USAGE_SWEEP_SINGLE;
extern const char* const USAGE_SIGN_TRANSFER;
extern const char* const USAGE_SET_LOG;
extern const char* const USAGE_ACCOUNT;
extern const char* const USAGE_ADDRESS;
extern const char* const USAGE_INTEGRATED_ADDRESS;
extern const char* const USAGE_ADDRESS_BOOK;
extern const char* const USAGE_GET_TX_KEY;
extern const char* const USAGE_SET_TX_KEY;
extern const char* const USAGE_CHECK_TX_KEY;
extern const char* const USAGE_GET_TX_PROOF;
extern const char* const USAGE_CHECK_TX_PROOF;
extern const char* const USAGE_GET_SPEND_PROOF;
extern const char* const USAGE_CHECK_SPEND_PROOF;
extern const char* const USAGE_GET_RESERVE_PROOF;
extern const char* const USAGE_CHECK_RESERVE_PROOF;
extern const char* const USAGE_UNSPENT_OUTPUTS;
extern const char* const USAGE_RESCAN_BC;
extern const char* const USAGE_SET_TX_NOTE;
extern const char* const USAGE_GET_TX_NOTE;
extern const char* const USAGE_GET_DESCRIPTION;
extern const char* const USAGE_SIGN;
extern const char* const USAGE_VERIFY;
extern const char* const USAGE_EXPORT_KEY_IMAGES;
extern const char* const USAGE_IMPORT_KEY_IMAGES;
extern const char* const USAGE_EXPORT_OUTPUTS;
extern const char* const USAGE_IMPORT_OUTPUTS;
extern const char* const USAGE_SHOW_TRANSFER;
extern const char* const USAGE_MAKE_MULTISIG;
extern const char* const USAGE_EXPORT_MULTISIG_INFO;
extern const char* const USAGE_IMPORT_MULTISIG_INFO;
extern const char* const USAGE_SIGN_MULTISIG;
extern const char* const USAGE_SUBMIT_MULTISIG;
extern const char* const USAGE_EXPORT_RAW_MULTISIG_TX;
extern const char* const USAGE_MMS;
extern const char* const USAGE_PRINT_RING;
extern const char* const USAGE_SET_RING;
extern const char* const USAGE_UNSET_RING;
extern const char* const USAGE_MARK_OUTPUT_SPENT;
extern const char* const USAGE_MARK_OUTPUT_UNSPENT;
extern const char* const USAGE_IS_OUTPUT_SPENT;
extern const char* const USAGE_START_MINING_FOR_RPC;
extern const char* const USAGE_APROPOS;
extern const char* const USAGE_SCAN_TX;

} // namespace zazorededa
