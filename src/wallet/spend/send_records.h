// What sending one transaction keeps while it runs; only the submission unit uses it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <boost/optional.hpp>

#include "wallet/engine/vivero2.h"

namespace tools
{
// What recording a send changed, so that a refused send can be taken back whole.
struct vivero2::sent_record_undo
{
  crypto::hash txid{};
  boost::optional<unconfirmed_transfer_details> entry_before;
  boost::optional<crypto::secret_key> key_before;
  boost::optional<std::vector<crypto::secret_key>> additional_keys_before;
  std::vector<std::pair<bool, std::uint64_t>> spent_before;
  // The inputs' multisig nonces, moved out of the outputs; wiped when not put back.
  std::vector<std::vector<rct::key>> nonces;
  sent_record_undo() = default;
  sent_record_undo(const sent_record_undo&) = delete;
  sent_record_undo& operator=(const sent_record_undo&) = delete;
  ~sent_record_undo();
};
} // namespace tools
