#include "zurezudozaza/interim_backend.h"

#include <stdexcept>

#include <boost/program_options/variables_map.hpp>

#include "zurezudozaza/message_writers.h"

namespace zazorededa {

namespace {
// Options that ask for a wallet to be opened, created or restored.
const char* const WALLET_OPTIONS[] = {
  "wallet-file", "generate-new-wallet", "generate-from-device", "generate-from-view-key",
  "generate-from-spend-key", "generate-from-keys", "generate-from-multisig-keys", "generate-from-json",
  "electrum-seed", "restore-deterministic-wallet", "restore-from-seed", "restore-multisig-wallet",
};

bool given(const boost::program_options::variables_map& vm, const char* name)
{
  const auto it = vm.find(name);
  if (it == vm.end() || it->second.defaulted() || it->second.empty())
    return false;
  const boost::any& v = it->second.value();
  if (const std::string* s = boost::any_cast<std::string>(&v))
    return !s->empty();
  if (const bool* b = boost::any_cast<bool>(&v))
    return *b;
  return true;
}
} // namespace

bool interim_backend::init(const boost::program_options::variables_map& vm, orvik::wipeable_string& electrum_seed,
                           shell_context& shell)
{
  for (const char* name : WALLET_OPTIONS)
  {
    if (given(vm, name))
    {
      fail_msg_writer() << simple_wallet::tr("this build cannot open, create or restore wallets yet (option --")
                        << name << ")";
      return false;
    }
  }
  message_writer(orvik::console_color_yellow, false)
    << simple_wallet::tr("No wallet is open: this build cannot open wallets yet; only the commands that need no wallet work (help, apropos, version, welcome, net_stats, set_log, payment_id, donate).");
  return true;
}

void interim_backend::start_background_sync()
{
  throw std::runtime_error("no wallet is open");
}

void interim_backend::stop_background_sync(const orvik::wipeable_string& password)
{
  throw std::runtime_error("no wallet is open");
}

password_answer interim_backend::get_and_verify_password()
{
  fail_msg_writer() << simple_wallet::tr("no wallet is open");
  return password_answer{std::nullopt, true};
}

} // namespace zazorededa
