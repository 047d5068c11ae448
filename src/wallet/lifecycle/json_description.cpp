// Creating the wallet that a JSON description names: the description is read and
// checked first, and only then is an engine built and the wallet made in it.
#include <boost/program_options/variables_map.hpp>

#include "orvik/file_io_utils.h"
#include "wallet/engine/engine_options.h"
#include "wallet/files/wallet_description.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"

namespace tools
{
namespace
{
crypto::public_key public_of(const crypto::secret_key& key, const char* failure)
{
  crypto::public_key pkey;
  if (!crypto::secret_key_to_public_key(key, pkey))
    throw std::runtime_error(vivero2::tr(failure));
  return pkey;
}

// Makes the described wallet in a fresh engine; an empty engine when the description
// was refused or the daemon login was not completed.
std::unique_ptr<vivero2> generate_from_json(const std::string& json_file, const boost::program_options::variables_map& vm,
                                            bool unattended, const engine_setup::options& opts,
                                            const password_prompt_fn& password_prompter,
                                            wallet_description& description)
{
  const zazorededa::network_type nettype = command_line::get_arg(vm, opts.testnet)    ? zazorededa::TESTNET
                                           : command_line::get_arg(vm, opts.stagenet) ? zazorededa::STAGENET
                                                                                      : zazorededa::MAINNET;
  std::string buf;
  WALLET_THROW_IF(!orvik::file_io_utils::load_file_to_string(json_file, buf), tools::error::wallet_internal_error,
                  std::string(vivero2::tr("Failed to load file ")) + json_file);
  if (!read_wallet_description(buf, nettype, description))
    return nullptr;

  std::unique_ptr<vivero2> wallet = engine_setup::make_basic(vm, unattended, opts, password_prompter);
  if (!wallet)
    return nullptr;

  wallet->m_refresh_from_block_height = description.scan_from_height;
  wallet->refresh_height_given_by_user(description.has_scan_from_height);
  if (description.has_seed)
    wallet->set_seed_language(description.seed_language);

  const bool create_address_file = description.create_address_file != 0;
  try
  {
    if (description.has_seed)
      wallet->generate(description.filename, description.password, description.recovery_key, true, false,
                       create_address_file);
    else if (description.has_viewkey && description.has_spendkey)
    {
      zazorededa::account_public_address address;
      address.m_spend_public_key = public_of(description.spendkey, "failed to verify spend key secret key");
      address.m_view_public_key = public_of(description.viewkey, "failed to verify view key secret key");
      wallet->generate(description.filename, description.password, address, description.spendkey,
                       description.viewkey, create_address_file);
    }
    else if (description.has_viewkey)
    {
      if (!description.has_address)
        throw std::runtime_error(vivero2::tr("Address must be specified in order to create watch-only wallet"));
      zazorededa::address_parse_info info;
      if (!zazorededa::get_account_address_from_str(info, wallet->nettype(), description.address))
        throw std::runtime_error(std::string(vivero2::tr("failed to parse address: ")) + description.address);
      zazorededa::account_public_address address;
      address.m_spend_public_key = info.address.m_spend_public_key;
      address.m_view_public_key = public_of(description.viewkey, "failed to verify view key secret key");
      wallet->generate(description.filename, description.password, address, description.viewkey,
                       create_address_file);
    }
    else
      wallet->generate(description.filename, description.password, description.spendkey, true, false,
                       create_address_file);
  }
  catch (const std::exception& e)
  {
    WALLET_THROW(tools::error::wallet_internal_error,
                 std::string(vivero2::tr("failed to generate new wallet: ")) + e.what());
  }
  return wallet;
}
} // namespace

std::pair<std::unique_ptr<vivero2>, password_container>
vivero2::make_from_json(const boost::program_options::variables_map& vm, bool unattended, const std::string& json_file,
                        const password_prompt_fn& password_prompter)
{
  const engine_setup::options opts{};
  wallet_description description;
  std::unique_ptr<vivero2> wallet = generate_from_json(json_file, vm, unattended, opts, password_prompter, description);
  if (!wallet)
    return {nullptr, password_container{}};
  return {std::move(wallet), password_container{description.password}};
}
} // namespace tools
