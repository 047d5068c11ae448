// The console command table: names, handlers, usage texts and descriptions.
#include "zurezudozaza/simple_wallet.h"
#include "zurezudozaza/usage_texts.h"

namespace zazorededa {

const char* const USAGE_START_MINING = "start_mining [<number_of_threads>] [bg_mining] [ignore_battery]";
const char* const USAGE_SET_DAEMON = "set_daemon <host>[:<port>] [trusted|untrusted|this-is-probably-a-spy-node]";
const char* const USAGE_SHOW_BALANCE = "balance [detail]";
const char* const USAGE_INCOMING_TRANSFERS = "incoming_transfers [available|unavailable] [verbose] [uses] [index=<N1>[,<N2>[,...]]]";
const char* const USAGE_PAYMENTS = "payments <PID_1> [<PID_2> ... <PID_N>]";
const char* const USAGE_TRANSFER = "transfer [index=<N1>[,<N2>,...]] [<priority>] [<ring_size>] (<URI> | <address> <amount>) [subtractfeefrom=<D0>[,<D1>,all,...]] [<payment_id>]";
const char* const USAGE_SWEEP_ALL = "sweep_all [index=<N1>[,<N2>,...] | index=all] [<priority>] [<ring_size>] [outputs=<N>] <address> [<payment_id (obsolete)>]";
const char* const USAGE_SWEEP_ACCOUNT = "sweep_account <account> [index=<N1>[,<N2>,...] | index=all] [<priority>] [<ring_size>] [outputs=<N>] <address> [<payment_id (obsolete)>]";
const char* const USAGE_SWEEP_BELOW = "sweep_below <amount_threshold> [index=<N1>[,<N2>,...]] [<priority>] [<ring_size>] <address> [<payment_id (obsolete)>]";
const char* const USAGE_SWEEP_SINGLE = "sweep_single [<priority>] [<ring_size>] [outputs=<N>] <key_image> <address> [<payment_id (obsolete)>]";
const char* const USAGE_SIGN_TRANSFER = "sign_transfer [export_raw] [<filename>]";
const char* const USAGE_SET_LOG = "set_log <level>|{+,-,}<categories>";
const char* const USAGE_ACCOUNT = "account\n  account new <label text with white spaces allowed>\n  account switch <index> \n  account label <index> <label text with white spaces allowed>\n  account tag <tag_name> <account_index_1> [<account_index_2> ...]\n  account untag <account_index_1> [<account_index_2> ...]\n  account tag_description <tag_name> <description>";
const char* const USAGE_ADDRESS = "address [ new <label text with white spaces allowed> | mnew <amount of new addresses> | all | <index_min> [<index_max>] | label <index> <label text with white spaces allowed> | device [<index>] | one-off <account> <subaddress>]";
const char* const USAGE_INTEGRATED_ADDRESS = "integrated_address [device] [<payment_id> | <address>]";
const char* const USAGE_ADDRESS_BOOK = "address_book [(add (<address>|<integrated address>) [<description possibly with whitespaces>])|(delete <index>)]";
const char* const USAGE_GET_TX_KEY = "get_tx_key <txid>";
const char* const USAGE_SET_TX_KEY = "set_tx_key <txid> <tx_key> [<subaddress>]";
const char* const USAGE_CHECK_TX_KEY = "check_tx_key <txid> <txkey> <address>";
const char* const USAGE_GET_TX_PROOF = "get_tx_proof <txid> <address> [<message>]";
const char* const USAGE_CHECK_TX_PROOF = "check_tx_proof <txid> <address> <signature_file> [<message>]";
const char* const USAGE_GET_SPEND_PROOF = "get_spend_proof <txid> [<message>]";
const char* const USAGE_CHECK_SPEND_PROOF = "check_spend_proof <txid> <signature_file> [<message>]";
const char* const USAGE_GET_RESERVE_PROOF = "get_reserve_proof (all|<amount>) [<message>]";
const char* const USAGE_CHECK_RESERVE_PROOF = "check_reserve_proof <address> <signature_file> [<message>]";
const char* const USAGE_UNSPENT_OUTPUTS = "unspent_outputs [index=<N1>[,<N2>,...]] [<min_amount> [<max_amount>]]";
const char* const USAGE_RESCAN_BC = "rescan_bc [hard|soft|keep_ki] [start_height=0]";
const char* const USAGE_SET_TX_NOTE = "set_tx_note <txid> [free text note]";
const char* const USAGE_GET_TX_NOTE = "get_tx_note <txid>";
const char* const USAGE_GET_DESCRIPTION = "get_description";
const char* const USAGE_SIGN = "sign [<account_index>,<address_index>] [--spend|--view] <filename>";
const char* const USAGE_VERIFY = "verify <filename> <address> <signature>";
const char* const USAGE_EXPORT_KEY_IMAGES = "export_key_images [all] <filename>";
const char* const USAGE_IMPORT_KEY_IMAGES = "import_key_images <filename>";
const char* const USAGE_EXPORT_OUTPUTS = "export_outputs [all] <filename>";
const char* const USAGE_IMPORT_OUTPUTS = "import_outputs <filename>";
const char* const USAGE_SHOW_TRANSFER = "show_transfer <txid>";
const char* const USAGE_MAKE_MULTISIG = "make_multisig <threshold> <string1> [<string>...]";
const char* const USAGE_EXPORT_MULTISIG_INFO = "export_multisig_info <filename>";
const char* const USAGE_IMPORT_MULTISIG_INFO = "import_multisig_info <filename> [<filename>...]";
const char* const USAGE_SIGN_MULTISIG = "sign_multisig <filename>";
const char* const USAGE_SUBMIT_MULTISIG = "submit_multisig <filename>";
const char* const USAGE_EXPORT_RAW_MULTISIG_TX = "export_raw_multisig_tx <filename>";
const char* const USAGE_MMS = "mms [<subcommand> [<subcommand_parameters>]]";
const char* const USAGE_PRINT_RING = "print_ring <key_image> | <txid>";
const char* const USAGE_SET_RING = "set_ring <filename> | ( <key_image> absolute|relative <index> [<index>...] )";
const char* const USAGE_UNSET_RING = "unset_ring <txid> | ( <key_image> [<key_image>...] )";
const char* const USAGE_MARK_OUTPUT_SPENT = "mark_output_spent <amount>/<offset> | <filename> [add]";
const char* const USAGE_MARK_OUTPUT_UNSPENT = "mark_output_unspent <amount>/<offset>";
const char* const USAGE_IS_OUTPUT_SPENT = "is_output_spent <amount>/<offset>";
const char* const USAGE_START_MINING_FOR_RPC = "start_mining_for_rpc [<number_of_threads>]";
const char* const USAGE_APROPOS = "apropos <keyword> [<keyword> ...]";
const char* const USAGE_SCAN_TX = "scan_tx <txid> [<txid> ...]";

void simple_wallet::register_commands()
{
  m_cmd_binder.set_handler("start_mining",
    [this](const args_t& args) { return on_command(&simple_wallet::start_mining, args); },
    tr(USAGE_START_MINING),
    tr("Start mining in the daemon (bg_mining and ignore_battery are optional booleans)."));
  m_cmd_binder.set_handler("stop_mining",
    [this](const args_t& args) { return on_command(&simple_wallet::stop_mining, args); },
    tr("Stop mining in the daemon."));
  m_cmd_binder.set_handler("set_daemon",
    [this](const args_t& args) { return on_command(&simple_wallet::set_daemon, args); },
    tr(USAGE_SET_DAEMON),
    tr("Set another daemon to connect to. If it's not yours, it'll probably spy on you."));
  m_cmd_binder.set_handler("save_bc",
    [this](const args_t& args) { return on_command(&simple_wallet::save_bc, args); },
    tr("Save the current blockchain data."));
  m_cmd_binder.set_handler("refresh",
    [this](const args_t& args) { return on_command(&simple_wallet::refresh, args); },
    tr("Synchronize the transactions and balance."));
  m_cmd_binder.set_handler("balance",
    [this](const args_t& args) { return on_command(&simple_wallet::show_balance, args); },
    tr(USAGE_SHOW_BALANCE),
    tr("Show the wallet's balance of the currently selected account."));
  m_cmd_binder.set_handler("incoming_transfers",
    [this](const args_t& args) { return on_command(&simple_wallet::show_incoming_transfers, args); },
    tr(USAGE_INCOMING_TRANSFERS),
    tr("Show the incoming transfers, all or filtered by availability and address index.\n\nOutput format:\nAmount, Spent(\"T\"|\"F\"), \"frozen\"|\"locked\"|\"unlocked\", RingCT, Global Index, Transaction Hash, Address Index, [Public Key, Key Image] "));
  m_cmd_binder.set_handler("payments",
    [this](const args_t& args) { return on_command(&simple_wallet::show_payments, args); },
    tr(USAGE_PAYMENTS),
    tr("Show the payments for the given payment IDs."));
  m_cmd_binder.set_handler("bc_height",
    [this](const args_t& args) { return on_command(&simple_wallet::show_blockchain_height, args); },
    tr("Show the blockchain height."));
  m_cmd_binder.set_handler("transfer",
    [this](const args_t& args) { return on_command(&simple_wallet::transfer, args); },
    tr(USAGE_TRANSFER),
    tr("Transfer <address> <amount>. If the parameter \"index=<N1>[,<N2>,...]\" is specified, the wallet uses outputs received by addresses of those indices. If omitted, the wallet randomly chooses address indices to be used. In any case, it tries its best not to combine outputs across multiple addresses. <priority> is the priority of the transaction. The higher the priority, the higher the transaction fee. Valid values in priority order (from lowest to highest) are: unimportant, normal, elevated, priority. If omitted, the default value (see the command \"set priority\") is used. <ring_size> is the number of inputs to include for untraceability. Multiple payments can be made at once by adding URI_2 or <address_2> <amount_2> etcetera (before the payment ID, if it's included). The \"subtractfeefrom=\" list allows you to choose which destinations to fund the tx fee from instead of the change output. The fee will be split across the chosen destinations proportionally equally. For example, to make 3 transfers where the fee is taken from the first and third destinations, one could do: \"transfer <addr1> 3 <addr2> 0.5 <addr3> 1 subtractfeefrom=0,2\". Let's say the tx fee is 0.1. The balance would drop by exactly 4.5 TVRL including fees, and addr1 & addr3 would receive 2.925 & 0.975 TVRL, respectively. Use \"subtractfeefrom=all\" to spread the fee across all destinations."));
  m_cmd_binder.set_handler("sweep_unmixable",
    [this](const args_t& args) { return on_command(&simple_wallet::sweep_unmixable, args); },
    tr("Send all unmixable outputs to yourself with ring_size 1"));
  m_cmd_binder.set_handler("sweep_all",
    [this](const args_t& args) { return on_command(&simple_wallet::sweep_all, args); },
    tr(USAGE_SWEEP_ALL),
    tr("Send all unlocked balance to an address. If the parameter \"index=<N1>[,<N2>,...]\" or \"index=all\" is specified, the wallet sweeps outputs received by those or all address indices, respectively. If omitted, the wallet randomly chooses an address index to be used. If the parameter \"outputs=<N>\" is specified and  N > 0, wallet splits the transaction into N even outputs."));
  m_cmd_binder.set_handler("sweep_account",
    [this](const args_t& args) { return on_command(&simple_wallet::sweep_account, args); },
    tr(USAGE_SWEEP_ACCOUNT),
    tr("Send all unlocked balance from a given account to an address. If the parameter \"index=<N1>[,<N2>,...]\" or \"index=all\" is specified, the wallet sweeps outputs received by those or all address indices, respectively. If omitted, the wallet randomly chooses an address index to be used. If the parameter \"outputs=<N>\" is specified and  N > 0, wallet splits the transaction into N even outputs."));
  m_cmd_binder.set_handler("sweep_below",
    [this](const args_t& args) { return on_command(&simple_wallet::sweep_below, args); },
    tr(USAGE_SWEEP_BELOW),
    tr("Send all unlocked outputs below the threshold to an address."));
  m_cmd_binder.set_handler("sweep_single",
    [this](const args_t& args) { return on_command(&simple_wallet::sweep_single, args); },
    tr(USAGE_SWEEP_SINGLE),
    tr("Send a single output of the given key image to an address without change."));
  m_cmd_binder.set_handler("donate",
    [this](const args_t& args) { return on_command(&simple_wallet::donate, args); },
    tr("donate [index=<N1>[,<N2>,...]] [<priority>] [<ring_size>] <amount> [<payment_id (obsolete)>]"),
    tr("Donation command is disabled in TVRL; no donation destination is configured."));
  m_cmd_binder.set_handler("sign_transfer",
    [this](const args_t& args) { return on_command(&simple_wallet::sign_transfer, args); },
    tr(USAGE_SIGN_TRANSFER),
    tr("Sign a transaction from a file. If the parameter \"export_raw\" is specified, transaction raw hex data suitable for the daemon RPC /sendrawtransaction is exported.\nUse the parameter <filename> to specify the file to read from. If not specified, the default \"unsigned_pellar_tx\" will be used."));
  m_cmd_binder.set_handler("submit_transfer",
    [this](const args_t& args) { return on_command(&simple_wallet::submit_transfer, args); },
    tr("Submit a signed transaction from a file."));
  m_cmd_binder.set_handler("set_log",
    [this](const args_t& args) { return on_command(&simple_wallet::set_log, args); },
    tr(USAGE_SET_LOG),
    tr("Change the current log detail (level must be <0-4>)."));
  m_cmd_binder.set_handler("account",
    [this](const args_t& args) { return on_command(&simple_wallet::account, args); },
    tr(USAGE_ACCOUNT),
    tr("If no arguments are specified, the wallet shows all the existing accounts along with their balances.\nIf the \"new\" argument is specified, the wallet creates a new account with its label initialized by the provided label text (which can be empty).\nIf the \"switch\" argument is specified, the wallet switches to the account specified by <index>.\nIf the \"label\" argument is specified, the wallet sets the label of the account specified by <index> to the provided label text.\nIf the \"tag\" argument is specified, a tag <tag_name> is assigned to the specified accounts <account_index_1>, <account_index_2>, ....\nIf the \"untag\" argument is specified, the tags assigned to the specified accounts <account_index_1>, <account_index_2> ..., are removed.\nIf the \"tag_description\" argument is specified, the tag <tag_name> is assigned an arbitrary text <description>."));
  m_cmd_binder.set_handler("address",
    [this](const args_t& args) { return on_command(&simple_wallet::print_address, args); },
    tr(USAGE_ADDRESS),
    tr("If no arguments are specified or <index> is specified, the wallet shows the default or specified address. If \"all\" is specified, the wallet shows all the existing addresses in the currently selected account. If \"new \" is specified, the wallet creates a new address with the provided label text (which can be empty). If \"mnew\" is specified, the wallet creates as many new addresses as specified by the argument; the default label is set for the new addresses. If \"label\" is specified, the wallet sets the label of the address specified by <index> to the provided label text. If \"one-off\" is specified, the address for the specified index is generated and displayed, and remembered by the wallet"));
  m_cmd_binder.set_handler("integrated_address",
    [this](const args_t& args) { return on_command(&simple_wallet::print_integrated_address, args); },
    tr(USAGE_INTEGRATED_ADDRESS),
    tr("Encode a payment ID into an integrated address for the current wallet public address (no argument uses a random payment ID), or decode an integrated address to standard address and payment ID"));
  m_cmd_binder.set_handler("address_book",
    [this](const args_t& args) { return on_command(&simple_wallet::address_book, args); },
    tr(USAGE_ADDRESS_BOOK),
    tr("Print all entries in the address book, optionally adding/deleting an entry to/from it."));
  m_cmd_binder.set_handler("save",
    [this](const args_t& args) { return on_command(&simple_wallet::save, args); },
    tr("Save the wallet data."));
  m_cmd_binder.set_handler("save_watch_only",
    [this](const args_t& args) { return on_command(&simple_wallet::save_watch_only, args); },
    tr("Save a watch-only keys file."));
  m_cmd_binder.set_handler("viewkey",
    [this](const args_t& args) { return on_command(&simple_wallet::viewkey, args); },
    tr("Display the private view key."));
  m_cmd_binder.set_handler("spendkey",
    [this](const args_t& args) { return on_command(&simple_wallet::spendkey, args); },
    tr("Display the private spend key."));
  m_cmd_binder.set_handler("seed",
    [this](const args_t& args) { return on_command(&simple_wallet::seed, args); },
    tr("Display the Electrum-style mnemonic seed"));
  m_cmd_binder.set_handler("restore_height",
    [this](const args_t& args) { return on_command(&simple_wallet::restore_height, args); },
    tr("Display the restore height"));
  m_cmd_binder.set_handler("set",
    [this](const args_t& args) { return on_command(&simple_wallet::set_variable, args); },
    tr("set <option> [<value>]"),
    tr("Available options:\n seed language\n   Set the wallet's seed language.\n always-confirm-transfers <1|0>\n   Whether to confirm unsplit txes.\n print-ring-members <1|0>\n   Whether to print detailed information about ring members during confirmation.\n store-tx-info <1|0>\n   Whether to store outgoing tx info (destination address, payment ID, tx secret key) for future reference.\n auto-refresh <1|0>\n   Whether to automatically synchronize new blocks from the daemon.\n refresh-type <full|optimize-coinbase|no-coinbase|default>\n   Set the wallet's refresh behaviour.\n priority [0|1|2|3|4]\n   Set the fee to default/unimportant/normal/elevated/priority.\n confirm-missing-payment-id <1|0> (obsolete)\n ask-password <0|1|2   (or never|action|decrypt)>\n   action: ask the password before many actions such as transfer, etc\n   decrypt: same as action, but keeps the spend key encrypted in memory when not needed\n unit <TVRL|milli-TVRL|micro-TVRL|atomic-TVRL>\n   Set the default Tavrel (sub-)unit.\n min-outputs-count [n]\n   Try to keep at least that many outputs of value at least min-outputs-value.\n min-outputs-value [n]\n   Try to keep at least min-outputs-count outputs of at least that value.\n merge-destinations <1|0>\n   Whether to merge multiple payments to the same destination address.\n confirm-backlog <1|0>\n   Whether to warn if there is transaction backlog.\n confirm-backlog-threshold [n]\n   Set a threshold for confirm-backlog to only warn if the transaction backlog is greater than n blocks.\n confirm-export-overwrite <1|0>\n   Whether to warn if the file to be exported already exists.\n refresh-from-block-height [n]\n   Set the height before which to ignore blocks.\n auto-low-priority <1|0>\n   Whether to automatically use the low priority fee level when it's safe to do so.\n segregate-pre-fork-outputs <1|0>\n   Set this if you intend to spend outputs on both Pellar AND a key reusing fork.\n key-reuse-mitigation2 <1|0>\n   Set this if you are not sure whether you will spend on a key reusing Pellar fork later.\n subaddress-lookahead <major>:<minor>\n   Set the lookahead sizes for the subaddress hash table.\n segregation-height <n>\n   Set to the height of a key reusing fork you want to use, 0 to use default.\n ignore-fractional-outputs <1|0>\n   Whether to ignore fractional outputs that result in net loss when spending due to fee.\n ignore-outputs-above <amount>\n   Ignore outputs of amount above this threshold when spending. Value 0 is translated to the maximum value (18 million) which disables this filter.\n ignore-outputs-below <amount>\n   Ignore outputs of amount below this threshold when spending.\n track-uses <1|0>\n   Whether to keep track of owned outputs uses.\n background-sync <off|reuse-wallet-password|custom-background-password>\n   Set this to enable scanning in the background with just the view key while the wallet is locked.\n setup-background-mining <1|0>\n   Whether to enable background mining. Set this to support the network and to get a chance to receive new TVRL.\n device-name <device_name[:device_spec]>\n   Device name for hardware wallet.\n export-format <\"binary\"|\"ascii\">\n   Save all exported files as binary (cannot be copied and pasted) or ascii (can be).\n persistent-rpc-client-id <1|0>\n   Whether to keep using the same client id for RPC payment over wallet restarts.\nauto-mine-for-rpc-payment-threshold <float>\n   Whether to automatically start mining for RPC payment if the daemon requires it.\ncredits-target <unsigned int>\n  The RPC payment credits balance to target (0 for default).\n show-wallet-name-when-locked <1|0>\n   Set this if you would like to display the wallet name when locked.\n enable-multisig-experimental <1|0>\n   Set this to allow multisig commands. Multisig may currently be exploitable if parties do not trust each other.\n inactivity-lock-timeout <unsigned int>\n   How many seconds to wait before locking the wallet (0 to disable)."));
  m_cmd_binder.set_handler("encrypted_seed",
    [this](const args_t& args) { return on_command(&simple_wallet::encrypted_seed, args); },
    tr("Display the encrypted Electrum-style mnemonic seed."));
  m_cmd_binder.set_handler("rescan_spent",
    [this](const args_t& args) { return on_command(&simple_wallet::rescan_spent, args); },
    tr("Rescan the blockchain for spent outputs."));
  m_cmd_binder.set_handler("get_tx_key",
    [this](const args_t& args) { return on_command(&simple_wallet::get_tx_key, args); },
    tr(USAGE_GET_TX_KEY),
    tr("Get the transaction key (r) for a given <txid>."));
  m_cmd_binder.set_handler("set_tx_key",
    [this](const args_t& args) { return on_command(&simple_wallet::set_tx_key, args); },
    tr(USAGE_SET_TX_KEY),
    tr("Set the transaction key (r) for a given <txid> in case the tx was made by some other device or 3rd party wallet."));
  m_cmd_binder.set_handler("check_tx_key",
    [this](const args_t& args) { return on_command(&simple_wallet::check_tx_key, args); },
    tr(USAGE_CHECK_TX_KEY),
    tr("Check the amount going to <address> in <txid>."));
  m_cmd_binder.set_handler("get_tx_proof",
    [this](const args_t& args) { return on_command(&simple_wallet::get_tx_proof, args); },
    tr(USAGE_GET_TX_PROOF),
    tr("Generate a signature proving funds sent to <address> in <txid>, optionally with a challenge string <message>, using either the transaction secret key (when <address> is not your wallet's address) or the view secret key (otherwise), which does not disclose the secret key."));
  m_cmd_binder.set_handler("check_tx_proof",
    [this](const args_t& args) { return on_command(&simple_wallet::check_tx_proof, args); },
    tr(USAGE_CHECK_TX_PROOF),
    tr("Check the proof for funds going to <address> in <txid> with the challenge string <message> if any."));
  m_cmd_binder.set_handler("get_spend_proof",
    [this](const args_t& args) { return on_command(&simple_wallet::get_spend_proof, args); },
    tr(USAGE_GET_SPEND_PROOF),
    tr("Generate a signature proving that you generated <txid> using the spend secret key, optionally with a challenge string <message>."));
  m_cmd_binder.set_handler("check_spend_proof",
    [this](const args_t& args) { return on_command(&simple_wallet::check_spend_proof, args); },
    tr(USAGE_CHECK_SPEND_PROOF),
    tr("Check a signature proving that the signer generated <txid>, optionally with a challenge string <message>."));
  m_cmd_binder.set_handler("get_reserve_proof",
    [this](const args_t& args) { return on_command(&simple_wallet::get_reserve_proof, args); },
    tr(USAGE_GET_RESERVE_PROOF),
    tr("Generate a signature proving that you own at least this much, optionally with a challenge string <message>.\nIf 'all' is specified, you prove the entire sum of all of your existing accounts' balances.\nOtherwise, you prove the reserve of the smallest possible amount above <amount> available in your current account."));
  m_cmd_binder.set_handler("check_reserve_proof",
    [this](const args_t& args) { return on_command(&simple_wallet::check_reserve_proof, args); },
    tr(USAGE_CHECK_RESERVE_PROOF),
    tr("Check a signature proving that the owner of <address> holds at least this much, optionally with a challenge string <message>."));
  m_cmd_binder.set_handler("show_transfers",
    [this](const args_t& args) { return on_command(&simple_wallet::show_transfers, args); },
    tr("show_transfers [in|out|all|pending|failed|pool|coinbase] [index=<N1>[,<N2>,...]] [<min_height> [<max_height>]]"),
    tr("Show the incoming/outgoing transfers within an optional height range.\n\nOutput format:\nIn or Coinbase:    Block Number, \"block\"|\"in\",              Time, Amount,  Transaction Hash, Payment ID, Subaddress Index,                     \"-\", Note\nOut:               Block Number, \"out\",                     Time, Amount*, Transaction Hash, Payment ID, Fee, Destinations, Input addresses**, \"-\", Note\nPool:                            \"pool\", \"in\",              Time, Amount,  Transaction Hash, Payment Id, Subaddress Index,                     \"-\", Note, Double Spend Note\nPending or Failed:               \"failed\"|\"pending\", \"out\", Time, Amount*, Transaction Hash, Payment ID, Fee, Input addresses**,               \"-\", Note\n\n* Excluding change and fee.\n** Set of address indices used as inputs in this transfer."));
  m_cmd_binder.set_handler("export_transfers",
    [this](const args_t& args) { return on_command(&simple_wallet::export_transfers, args); },
    tr("export_transfers [in|out|all|pending|failed|pool|coinbase] [index=<N1>[,<N2>,...]] [<min_height> [<max_height>]] [output=<filepath>] [option=<with_keys>]"),
    tr("Export to CSV the incoming/outgoing transfers within an optional height range."));
  m_cmd_binder.set_handler("unspent_outputs",
    [this](const args_t& args) { return on_command(&simple_wallet::unspent_outputs, args); },
    tr(USAGE_UNSPENT_OUTPUTS),
    tr("Show the unspent outputs of a specified address within an optional amount range."));
  m_cmd_binder.set_handler("rescan_bc",
    [this](const args_t& args) { return on_command(&simple_wallet::rescan_blockchain, args); },
    tr(USAGE_RESCAN_BC),
    tr("Rescan the blockchain from scratch. If \"hard\" is specified, you will lose any information which can not be recovered from the blockchain itself."));
  m_cmd_binder.set_handler("set_tx_note",
    [this](const args_t& args) { return on_command(&simple_wallet::set_tx_note, args); },
    tr(USAGE_SET_TX_NOTE),
    tr("Set an arbitrary string note for a <txid>."));
  m_cmd_binder.set_handler("get_tx_note",
    [this](const args_t& args) { return on_command(&simple_wallet::get_tx_note, args); },
    tr(USAGE_GET_TX_NOTE),
    tr("Get a string note for a txid."));
  m_cmd_binder.set_handler("set_description",
    [this](const args_t& args) { return on_command(&simple_wallet::set_description, args); },
    tr("set_description [free text note]"),
    tr("Set an arbitrary description for the wallet."));
  m_cmd_binder.set_handler("get_description",
    [this](const args_t& args) { return on_command(&simple_wallet::get_description, args); },
    tr(USAGE_GET_DESCRIPTION),
    tr("Get the description of the wallet."));
  m_cmd_binder.set_handler("status",
    [this](const args_t& args) { return on_command(&simple_wallet::status, args); },
    tr("Show the wallet's status."));
  m_cmd_binder.set_handler("wallet_info",
    [this](const args_t& args) { return on_command(&simple_wallet::wallet_info, args); },
    tr("Show the wallet's information."));
  m_cmd_binder.set_handler("sign",
    [this](const args_t& args) { return on_command(&simple_wallet::sign, args); },
    tr(USAGE_SIGN),
    tr("Sign the contents of a file with the given subaddress (or the main address if not specified)"));
  m_cmd_binder.set_handler("verify",
    [this](const args_t& args) { return on_command(&simple_wallet::verify, args); },
    tr(USAGE_VERIFY),
    tr("Verify a signature on the contents of a file."));
  m_cmd_binder.set_handler("export_key_images",
    [this](const args_t& args) { return on_command(&simple_wallet::export_key_images, args); },
    tr(USAGE_EXPORT_KEY_IMAGES),
    tr("Export a signed set of key images to a <filename>."));
  m_cmd_binder.set_handler("import_key_images",
    [this](const args_t& args) { return on_command(&simple_wallet::import_key_images, args); },
    tr(USAGE_IMPORT_KEY_IMAGES),
    tr("Import a signed key images list and verify their spent status."));
  m_cmd_binder.set_handler("hw_key_images_sync",
    [this](const args_t& args) { return on_command(&simple_wallet::hw_key_images_sync, args); },
    tr("hw_key_images_sync"),
    tr("Synchronizes key images with the hw wallet."));
  m_cmd_binder.set_handler("hw_reconnect",
    [this](const args_t& args) { return on_command(&simple_wallet::hw_reconnect, args); },
    tr("hw_reconnect"),
    tr("Attempts to reconnect HW wallet."));
  m_cmd_binder.set_handler("export_outputs",
    [this](const args_t& args) { return on_command(&simple_wallet::export_outputs, args); },
    tr(USAGE_EXPORT_OUTPUTS),
    tr("Export a set of outputs owned by this wallet."));
  m_cmd_binder.set_handler("import_outputs",
    [this](const args_t& args) { return on_command(&simple_wallet::import_outputs, args); },
    tr(USAGE_IMPORT_OUTPUTS),
    tr("Import a set of outputs owned by this wallet."));
  m_cmd_binder.set_handler("show_transfer",
    [this](const args_t& args) { return on_command(&simple_wallet::show_transfer, args); },
    tr(USAGE_SHOW_TRANSFER),
    tr("Show information about a transfer to/from this address."));
  m_cmd_binder.set_handler("password",
    [this](const args_t& args) { return on_command(&simple_wallet::change_password, args); },
    tr("Change the wallet's password."));
  m_cmd_binder.set_handler("payment_id",
    [this](const args_t& args) { return on_command(&simple_wallet::payment_id, args); },
    tr("payment_id"),
    tr("Generate a new random full size payment id (obsolete). These will be unencrypted on the blockchain, see integrated_address for encrypted short payment ids."));
  m_cmd_binder.set_handler("fee",
    [this](const args_t& args) { return on_command(&simple_wallet::print_fee_info, args); },
    tr("Print the information about the current fee and transaction backlog."));
  m_cmd_binder.set_handler("prepare_multisig",
    [this](const args_t& args) { return on_command(&simple_wallet::prepare_multisig, args); },
    tr("Export data needed to create a multisig wallet"));
  m_cmd_binder.set_handler("make_multisig",
    [this](const args_t& args) { return on_command(&simple_wallet::make_multisig, args); },
    tr(USAGE_MAKE_MULTISIG),
    tr("Turn this wallet into a multisig wallet"));
  m_cmd_binder.set_handler("exchange_multisig_keys",
    [this](const args_t& args) { return on_command(&simple_wallet::exchange_multisig_keys, args); },
    tr("exchange_multisig_keys [force-update-use-with-caution] <string> [<string>...]"),
    tr("Performs extra multisig keys exchange rounds. Needed for arbitrary M/N multisig wallets"));
  m_cmd_binder.set_handler("export_multisig_info",
    [this](const args_t& args) { return on_command(&simple_wallet::export_multisig, args); },
    tr(USAGE_EXPORT_MULTISIG_INFO),
    tr("Export multisig info for other participants"));
  m_cmd_binder.set_handler("import_multisig_info",
    [this](const args_t& args) { return on_command(&simple_wallet::import_multisig, args); },
    tr(USAGE_IMPORT_MULTISIG_INFO),
    tr("Import multisig info from other participants"));
  m_cmd_binder.set_handler("sign_multisig",
    [this](const args_t& args) { return on_command(&simple_wallet::sign_multisig, args); },
    tr(USAGE_SIGN_MULTISIG),
    tr("Sign a multisig transaction from a file"));
  m_cmd_binder.set_handler("submit_multisig",
    [this](const args_t& args) { return on_command(&simple_wallet::submit_multisig, args); },
    tr(USAGE_SUBMIT_MULTISIG),
    tr("Submit a signed multisig transaction from a file"));
  m_cmd_binder.set_handler("export_raw_multisig_tx",
    [this](const args_t& args) { return on_command(&simple_wallet::export_raw_multisig, args); },
    tr(USAGE_EXPORT_RAW_MULTISIG_TX),
    tr("Export a signed multisig transaction to a file"));
  m_cmd_binder.set_handler("mms",
    [this](const args_t& args) { return on_command(&simple_wallet::mms, args); },
    tr(USAGE_MMS),
    tr("Interface with the MMS (Multisig Messaging System)\n<subcommand> is one of:\n  init, info, signer, list, next, sync, transfer, delete, send, receive, export, note, show, set, help\n  send_signer_config, start_auto_config, stop_auto_config, auto_config, config_checksum\nGet help about a subcommand with: help mms <subcommand>, or mms help <subcommand>"));
  m_cmd_binder.set_handler("mms init",
    [this](const args_t& args) { return on_command(&simple_wallet::mms, args); },
    tr("mms init <required_signers>/<authorized_signers> <own_label> <own_transport_address>"),
    tr("Initialize and configure the MMS for M/N = number of required signers/number of authorized signers multisig"));
  m_cmd_binder.set_handler("mms info",
    [this](const args_t& args) { return on_command(&simple_wallet::mms, args); },
    tr("mms info"),
    tr("Display current MMS configuration"));
  m_cmd_binder.set_handler("mms signer",
    [this](const args_t& args) { return on_command(&simple_wallet::mms, args); },
    tr("mms signer [<number> <label> [<transport_address> [<pellar_address>]]]"),
    tr("Set or modify authorized signer info (single-word label, transport address, Pellar address), or list all signers"));
  m_cmd_binder.set_handler("mms list",
    [this](const args_t& args) { return on_command(&simple_wallet::mms, args); },
    tr("mms list"),
    tr("List all messages"));
  m_cmd_binder.set_handler("mms next",
    [this](const args_t& args) { return on_command(&simple_wallet::mms, args); },
    tr("mms next [sync]"),
    tr("Evaluate the next possible multisig-related action(s) according to wallet state, and execute or offer for choice\nBy using 'sync' processing of waiting messages with multisig sync info can be forced regardless of wallet state"));
  m_cmd_binder.set_handler("mms sync",
    [this](const args_t& args) { return on_command(&simple_wallet::mms, args); },
    tr("mms sync"),
    tr("Force generation of multisig sync info regardless of wallet state, to recover from special situations like \"stale data\" errors"));
  m_cmd_binder.set_handler("mms transfer",
    [this](const args_t& args) { return on_command(&simple_wallet::mms, args); },
    tr("mms transfer <transfer_command_arguments>"),
    tr("Initiate transfer with MMS support; arguments identical to normal 'transfer' command arguments, for info see there"));
  m_cmd_binder.set_handler("mms delete",
    [this](const args_t& args) { return on_command(&simple_wallet::mms, args); },
    tr("mms delete (<message_id> | all)"),
    tr("Delete a single message by giving its id, or delete all messages by using 'all'"));
  m_cmd_binder.set_handler("mms send",
    [this](const args_t& args) { return on_command(&simple_wallet::mms, args); },
    tr("mms send [<message_id>]"),
    tr("Send a single message by giving its id, or send all waiting messages"));
  m_cmd_binder.set_handler("mms receive",
    [this](const args_t& args) { return on_command(&simple_wallet::mms, args); },
    tr("mms receive"),
    tr("Check right away for new messages to receive"));
  m_cmd_binder.set_handler("mms export",
    [this](const args_t& args) { return on_command(&simple_wallet::mms, args); },
    tr("mms export <message_id>"),
    tr("Write the content of a message to a file \"mms_message_content\""));
  m_cmd_binder.set_handler("mms note",
    [this](const args_t& args) { return on_command(&simple_wallet::mms, args); },
    tr("mms note [<label> <text>]"),
    tr("Send a one-line message to an authorized signer, identified by its label, or show any waiting unread notes"));
  m_cmd_binder.set_handler("mms show",
    [this](const args_t& args) { return on_command(&simple_wallet::mms, args); },
    tr("mms show <message_id>"),
    tr("Show detailed info about a single message"));
  m_cmd_binder.set_handler("mms set",
    [this](const args_t& args) { return on_command(&simple_wallet::mms, args); },
    tr("mms set <option_name> [<option_value>]"),
    tr("Available options:\n auto-send <1|0>\n   Whether to automatically send newly generated messages right away.\n "));
  m_cmd_binder.set_handler("mms send_signer_config",
    [this](const args_t& args) { return on_command(&simple_wallet::mms, args); },
    tr("mms send_signer_config"),
    tr("Send completed signer config to all other authorized signers"));
  m_cmd_binder.set_handler("mms start_auto_config",
    [this](const args_t& args) { return on_command(&simple_wallet::mms, args); },
    tr("mms start_auto_config [<label> <label> ...]"),
    tr("Start auto-config at the auto-config manager's wallet by issuing auto-config tokens and optionally set others' labels"));
  m_cmd_binder.set_handler("mms config_checksum",
    [this](const args_t& args) { return on_command(&simple_wallet::mms, args); },
    tr("mms config_checksum"),
    tr("Get a checksum that allows signers to easily check for identical MMS configuration"));
  m_cmd_binder.set_handler("mms stop_auto_config",
    [this](const args_t& args) { return on_command(&simple_wallet::mms, args); },
    tr("mms stop_auto_config"),
    tr("Delete any auto-config tokens and abort a auto-config process"));
  m_cmd_binder.set_handler("mms auto_config",
    [this](const args_t& args) { return on_command(&simple_wallet::mms, args); },
    tr("mms auto_config <auto_config_token>"),
    tr("Start auto-config by using the token received from the auto-config manager"));
  m_cmd_binder.set_handler("print_ring",
    [this](const args_t& args) { return on_command(&simple_wallet::print_ring, args); },
    tr(USAGE_PRINT_RING),
    tr("Print the ring(s) used to spend a given key image or transaction (if the ring size is > 1)\n\nOutput format:\nKey Image, \"absolute\", list of rings"));
  m_cmd_binder.set_handler("set_ring",
    [this](const args_t& args) { return on_command(&simple_wallet::set_ring, args); },
    tr(USAGE_SET_RING),
    tr("Set the ring used for a given key image, so it can be reused in a fork"));
  m_cmd_binder.set_handler("unset_ring",
    [this](const args_t& args) { return on_command(&simple_wallet::unset_ring, args); },
    tr(USAGE_UNSET_RING),
    tr("Unsets the ring used for a given key image or transaction"));
  m_cmd_binder.set_handler("save_known_rings",
    [this](const args_t& args) { return on_command(&simple_wallet::save_known_rings, args); },
    tr("save_known_rings"),
    tr("Save known rings to the shared rings database"));
  m_cmd_binder.set_handler("mark_output_spent",
    [this](const args_t& args) { return on_command(&simple_wallet::blackball, args); },
    tr(USAGE_MARK_OUTPUT_SPENT),
    tr("Mark output(s) as spent so they never get selected as fake outputs in a ring"));
  m_cmd_binder.set_handler("mark_output_unspent",
    [this](const args_t& args) { return on_command(&simple_wallet::unblackball, args); },
    tr(USAGE_MARK_OUTPUT_UNSPENT),
    tr("Marks an output as unspent so it may get selected as a fake output in a ring"));
  m_cmd_binder.set_handler("is_output_spent",
    [this](const args_t& args) { return on_command(&simple_wallet::blackballed, args); },
    tr(USAGE_IS_OUTPUT_SPENT),
    tr("Checks whether an output is marked as spent"));
  m_cmd_binder.set_handler("freeze",
    [this](const args_t& args) { return on_command(&simple_wallet::freeze, args); },
    tr("freeze <key_image>"),
    tr("Freeze a single output by key image so it will not be used"));
  m_cmd_binder.set_handler("thaw",
    [this](const args_t& args) { return on_command(&simple_wallet::thaw, args); },
    tr("thaw <key_image>"),
    tr("Thaw a single output by key image so it may be used again"));
  m_cmd_binder.set_handler("frozen",
    [this](const args_t& args) { return on_command(&simple_wallet::frozen, args); },
    tr("frozen <key_image>"),
    tr("Checks whether a given output is currently frozen by key image"));
  m_cmd_binder.set_handler("lock",
    [this](const args_t& args) { return on_command(&simple_wallet::lock, args); },
    tr("lock"),
    tr("Lock the wallet console, requiring the wallet password to continue"));
  m_cmd_binder.set_handler("net_stats",
    [this](const args_t& args) { return on_command(&simple_wallet::net_stats, args); },
    tr("net_stats"),
    tr("Prints simple network stats"));
  m_cmd_binder.set_handler("public_nodes",
    [this](const args_t& args) { return on_command(&simple_wallet::public_nodes, args); },
    tr("public_nodes"),
    tr("Lists known public nodes"));
  m_cmd_binder.set_handler("welcome",
    [this](const args_t& args) { return on_command(&simple_wallet::welcome, args); },
    tr("welcome"),
    tr("Prints basic info about TVRL for first time users"));
  m_cmd_binder.set_handler("version",
    [this](const args_t& args) { return on_command(&simple_wallet::version, args); },
    tr("version"),
    tr("Returns version information"));
  m_cmd_binder.set_handler("rpc_payment_info",
    [this](const args_t& args) { return on_command(&simple_wallet::rpc_payment_info, args); },
    tr("rpc_payment_info"),
    tr("Get info about RPC payments to current node"));
  m_cmd_binder.set_handler("start_mining_for_rpc",
    [this](const args_t& args) { return on_command(&simple_wallet::start_mining_for_rpc, args); },
    tr(USAGE_START_MINING_FOR_RPC),
    tr("Start mining to pay for RPC access"));
  m_cmd_binder.set_handler("stop_mining_for_rpc",
    [this](const args_t& args) { return on_command(&simple_wallet::stop_mining_for_rpc, args); },
    tr("stop_mining_for_rpc"),
    tr("Stop mining to pay for RPC access"));
  m_cmd_binder.set_handler("show_qr_code",
    [this](const args_t& args) { return on_command(&simple_wallet::show_qr_code, args); },
    tr("show_qr_code [<subaddress_index>]"),
    tr("Show address as QR code"));
  m_cmd_binder.set_handler("help",
    [this](const args_t& args) { return on_command(&simple_wallet::help, args); },
    tr("help [<command> | all]"),
    tr("Show the help section or the documentation about a <command>."));
  m_cmd_binder.set_handler("apropos",
    [this](const args_t& args) { return on_command(&simple_wallet::apropos, args); },
    tr(USAGE_APROPOS),
    tr("Search all command descriptions for keyword(s)"));
  m_cmd_binder.set_handler("scan_tx",
    [this](const args_t& args) { return on_command(&simple_wallet::scan_tx, args); },
    tr(USAGE_SCAN_TX),
    tr("Scan the transactions given by <txid>(s), processing them and looking for outputs"));
}

#define ZAZOREDEDA_SHELL_DELEGATED(member, name) \
  bool simple_wallet::member(const args_t& args) { return delegate_command(name, args); }
#include "zurezudozaza/delegated_commands.inc"
#undef ZAZOREDEDA_SHELL_DELEGATED

} // namespace zazorededa
