// Signer configs, auto-config data and auto-config tokens from other signers. The first
// byte picks the reader: 0 merges the rest as a signer config into a 3-signer store; 1
// processes it as a received auto-config data message; otherwise it is a typed token.
// A refused config leaves the store as it was; an accepted token normalises to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "wallet/errors/wallet_errors.h"
#include "wallet/message_store/message_store.h"
#include "fuzz_log_levels.h"

namespace
{
mms::multisig_wallet_state wallet_state()
{
  mms::multisig_wallet_state state;
  state.nettype = zazorededa::MAINNET;
  state.address.m_spend_public_key.data[0] = 1;
  state.address.m_view_public_key.data[0] = 2;
  return state;
}

std::string signer_bytes(const mms::message_store& store)
{
  std::string out;
  if (!mms::write_signer_config(store.get_all_signers(), out))
    std::abort();
  return out;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  set_fuzz_log_levels_once("*:FATAL");
  if (size == 0)
    return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] >= 2)
  {
    std::string adjusted = "unchanged";
    if (!mms::normalise_auto_config_token(rest, adjusted))
    {
      if (adjusted != "unchanged")
        std::abort();
      return 0;
    }
    std::string again;
    if (adjusted.size() != 13 || !mms::normalise_auto_config_token(adjusted, again) || again != adjusted)
      std::abort();
    return 0;
  }
  const mms::multisig_wallet_state state = wallet_state();
  mms::message_store store(nullptr);
  store.init(state, "me", "BM-me", 3, 2);
  if (data[0] == 0)
  {
    const std::string before = signer_bytes(store);
    try
    {
      store.process_signer_config(state, rest);
    }
    catch (const tools::error::wallet_internal_error&)
    {
      if (signer_bytes(store) != before)
        std::abort();
      return 0;
    }
    for (const mms::authorized_signer& s : store.get_all_signers())
      if (s.label.size() > 50 && s.label != "(Illegal UTF-8 string)")
        std::abort();
    return 0;
  }
  store.add_message(state, 1, mms::message_type::auto_config_data, mms::message_direction::in, rest);
  const std::string before = signer_bytes(store);
  try
  {
    store.process_auto_config_data_message(1);
  }
  catch (const tools::error::wallet_internal_error&)
  {
    if (signer_bytes(store) != before)
      std::abort();
    return 0;
  }
  if (store.get_signer(1).transport_address.size() > 200)
    std::abort();
  return 0;
}
