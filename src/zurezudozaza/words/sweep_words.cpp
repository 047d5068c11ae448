#include "zurezudozaza/words/sweep_words.h"

#include "orvik/get_xtype_from_string.h"
#include "orvik/hex.h"
#include "orvik/span.h"
#include "wallet/engine/vivero2.h"
#include "zazorededa_basic/tx_extra.h"
#include "zurezudozaza/message_writers.h"

namespace zazorededa {

namespace {
// Priority, ring size and "outputs=", in that order, each at most once.
bool take_common_options(std::vector<std::string>& words, const sweep_word_rules& rules, sweep_request& out,
                         std::vector<std::string>& errors)
{
  std::string error;
  if (!take_priority_and_ring_size(words, rules.common, 0, out.priority, out.fake_outs_count, error))
  {
    errors.push_back(error);
    return false;
  }
  out.outputs = 1;
  if (!words.empty() && starts_with(words[0], "outputs="))
  {
    if (!orvik::string_tools::get_xtype_from_string(out.outputs, words[0].substr(8)))
    {
      errors.push_back(simple_wallet::tr("Failed to parse number of outputs"));
      return false;
    }
    if (out.outputs == 0)
    {
      errors.push_back(simple_wallet::tr("Amount of outputs should be greater than 0"));
      return false;
    }
    words.erase(words.begin());
  }
  return true;
}

// The integrated address's payment id, encrypted, into the extra bytes.
bool add_payment_id(sweep_request& out, std::vector<std::string>& errors)
{
  if (!out.destination.has_payment_id)
    return true;
  blobdata nonce;
  set_encrypted_payment_id_to_tx_extra_nonce(nonce, out.destination.payment_id);
  if (add_extra_nonce_to_tx_extra(out.extra, nonce))
    return true;
  errors.push_back(simple_wallet::tr("failed to set up payment id, though it was decoded correctly"));
  return false;
}
} // namespace

sweep_words_result read_sweep_words(const std::vector<std::string>& words, std::uint32_t account,
                                    const sweep_word_rules& rules, sweep_request& out,
                                    std::vector<std::string>& errors)
{
  std::vector<std::string> local_args = words;
  if (!local_args.empty() && starts_with(local_args[0], "index="))
  {
    if (local_args[0] == "index=all")
    {
      const std::size_t count = rules.address_count(account);
      out.subaddr_indices.clear();
      for (std::size_t i = 0; i < count; ++i)
        out.subaddr_indices.insert(static_cast<std::uint32_t>(i));
    }
    else
    {
      std::string error;
      if (!read_subaddress_indices(local_args[0], out.subaddr_indices, error))
      {
        errors.push_back(error);
        return sweep_words_result::refused_with_usage;
      }
    }
    local_args.erase(local_args.begin());
  }
  if (!take_common_options(local_args, rules, out, errors))
    return sweep_words_result::refused;

  if (local_args.size() >= 2)
  {
    crypto::hash long_id{};
    if (tools::vivero2::parse_long_payment_id(local_args.back(), long_id))
    {
      add_long_payment_id_lines(errors);
      return sweep_words_result::refused;
    }
    // A word after the address is taken for a payment id; it is never dropped unread.
    if (local_args.size() <= 3)
    {
      errors.push_back(std::string(simple_wallet::tr("payment id has invalid format, expected 16 or 64 character hex string: ")) +
                       local_args.back());
      return sweep_words_result::refused_with_usage;
    }
  }
  if (local_args.empty())
  {
    errors.push_back(simple_wallet::tr("No address given"));
    return sweep_words_result::refused_with_usage;
  }
  if (!rules.common.resolve_address(out.destination, local_args[0]))
  {
    errors.push_back(simple_wallet::tr("failed to parse address"));
    return sweep_words_result::refused_with_usage;
  }
  return add_payment_id(out, errors) ? sweep_words_result::accepted : sweep_words_result::refused;
}

sweep_words_result read_sweep_single_words(const std::vector<std::string>& words, const sweep_word_rules& rules,
                                           sweep_request& out, std::vector<std::string>& errors)
{
  std::vector<std::string> local_args = words;
  if (!take_common_options(local_args, rules, out, errors))
    return sweep_words_result::refused;
  if (local_args.size() == 3)
  {
    crypto::hash long_id{};
    if (tools::vivero2::parse_long_payment_id(local_args.back(), long_id))
      add_long_payment_id_lines(errors);
    else
      errors.push_back(simple_wallet::tr("failed to parse Payment ID"));
    return sweep_words_result::refused;
  }
  if (local_args.size() != 2)
    return sweep_words_result::refused_with_usage;
  if (!orvik::from_hex::to_buffer(orvik::as_mut_byte_span(out.key_image), local_args[0]))
  {
    errors.push_back(simple_wallet::tr("failed to parse key image"));
    return sweep_words_result::refused;
  }
  if (!rules.common.resolve_address(out.destination, local_args[1]))
  {
    errors.push_back(simple_wallet::tr("failed to parse address"));
    return sweep_words_result::refused;
  }
  return add_payment_id(out, errors) ? sweep_words_result::accepted : sweep_words_result::refused;
}

} // namespace zazorededa
