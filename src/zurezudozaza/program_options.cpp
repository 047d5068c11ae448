#include "zurezudozaza/program_options.h"

#include "common/i18n.h"
#include "wallet/engine/vivero2.h"
#include "wallet/startup/wallet_args.h"
#include "zurezudozaza/simple_wallet.h"

namespace zazorededa {

namespace {
// Descriptions are looked up during static initialisation, before any catalogue is
// loaded, so they always appear in their source form.
const command_line::arg_descriptor<std::string> arg_wallet_file = wallet_args::arg_wallet_file();
const command_line::arg_descriptor<std::string> arg_generate_new_wallet = {
  "generate-new-wallet", simple_wallet::tr("Generate new wallet and save it to <arg>"), ""};
const command_line::arg_descriptor<std::string> arg_generate_from_device = {
  "generate-from-device", simple_wallet::tr("Generate new wallet from device and save it to <arg>"), ""};
const command_line::arg_descriptor<std::string> arg_generate_from_view_key = {
  "generate-from-view-key", simple_wallet::tr("Generate incoming-only wallet from view key"), ""};
const command_line::arg_descriptor<std::string> arg_generate_from_spend_key = {
  "generate-from-spend-key", simple_wallet::tr("Generate deterministic wallet from spend key"), ""};
const command_line::arg_descriptor<std::string> arg_generate_from_keys = {
  "generate-from-keys", simple_wallet::tr("Generate wallet from private keys"), ""};
const command_line::arg_descriptor<std::string> arg_generate_from_multisig_keys = {
  "generate-from-multisig-keys", simple_wallet::tr("Generate a master wallet from multisig wallet keys"), ""};
const command_line::arg_descriptor<std::string> arg_generate_from_json = wallet_args::arg_generate_from_json();
const command_line::arg_descriptor<std::string> arg_mnemonic_language = {
  "mnemonic-language", simple_wallet::tr("Language for mnemonic"), ""};
const command_line::arg_descriptor<std::vector<std::string>> arg_command = {"command", ""};
const command_line::arg_descriptor<bool> arg_restore_deterministic_wallet = {
  "restore-deterministic-wallet", simple_wallet::tr("Recover wallet using Electrum-style mnemonic seed"), false};
const command_line::arg_descriptor<bool> arg_restore_from_seed = {
  "restore-from-seed", simple_wallet::tr("alias for --restore-deterministic-wallet"), false};
const command_line::arg_descriptor<bool> arg_restore_multisig_wallet = {
  "restore-multisig-wallet", simple_wallet::tr("Recover multisig wallet using Electrum-style mnemonic seed"), false};
const command_line::arg_descriptor<bool> arg_non_deterministic = {
  "non-deterministic", simple_wallet::tr("Generate non-deterministic view and spend keys"), false};
const command_line::arg_descriptor<std::string> arg_electrum_seed = {
  "electrum-seed", simple_wallet::tr("Specify Electrum seed for wallet recovery/creation"), ""};
const command_line::arg_descriptor<uint64_t> arg_restore_height = {
  "restore-height", simple_wallet::tr("Restore from specific blockchain height"), 0};
const command_line::arg_descriptor<std::string> arg_restore_date = {
  "restore-date", simple_wallet::tr("Restore from estimated blockchain height on specified date"), ""};
const command_line::arg_descriptor<bool> arg_do_not_relay = {
  "do-not-relay", simple_wallet::tr("The newly created transaction will not be relayed to the TVRL network"), false};
const command_line::arg_descriptor<bool> arg_create_address_file = {
  "create-address-file", simple_wallet::tr("Create an address file for new wallets"), false};
const command_line::arg_descriptor<std::string> arg_subaddress_lookahead = {
  "subaddress-lookahead", i18n_translate("Set subaddress lookahead sizes to <major>:<minor>", "tools::vivero2"), ""};
const command_line::arg_descriptor<bool> arg_use_english_language_names = {
  "use-english-language-names", simple_wallet::tr("Display English language names"), false};
const command_line::arg_descriptor<std::string> arg_rpc_client_secret_key = wallet_args::arg_rpc_client_secret_key();

} // namespace

boost::program_options::options_description program_options(const char* caption)
{
  boost::program_options::options_description desc_params(caption);
  command_line::add_arg(desc_params, arg_wallet_file);
  command_line::add_arg(desc_params, arg_generate_new_wallet);
  command_line::add_arg(desc_params, arg_generate_from_device);
  command_line::add_arg(desc_params, arg_generate_from_view_key);
  command_line::add_arg(desc_params, arg_generate_from_spend_key);
  command_line::add_arg(desc_params, arg_generate_from_keys);
  command_line::add_arg(desc_params, arg_generate_from_multisig_keys);
  command_line::add_arg(desc_params, arg_generate_from_json);
  command_line::add_arg(desc_params, arg_mnemonic_language);
  command_line::add_arg(desc_params, arg_command);
  command_line::add_arg(desc_params, arg_restore_deterministic_wallet);
  command_line::add_arg(desc_params, arg_restore_from_seed);
  command_line::add_arg(desc_params, arg_restore_multisig_wallet);
  command_line::add_arg(desc_params, arg_non_deterministic);
  command_line::add_arg(desc_params, arg_electrum_seed);
  command_line::add_arg(desc_params, arg_restore_height);
  command_line::add_arg(desc_params, arg_restore_date);
  command_line::add_arg(desc_params, arg_do_not_relay);
  command_line::add_arg(desc_params, arg_create_address_file);
  command_line::add_arg(desc_params, arg_subaddress_lookahead);
  command_line::add_arg(desc_params, arg_use_english_language_names);
  command_line::add_arg(desc_params, arg_rpc_client_secret_key);
  tools::vivero2::init_options(desc_params);
  return desc_params;
}

const command_line::arg_descriptor<std::vector<std::string>>& command_option()
{
  return arg_command;
}

} // namespace zazorededa
