// One input of a transaction under construction: its ring and what is known about the
// output actually spent. Stored in wallet files. The multisig nonce k is secret: an
// entry wipes it when it goes.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "crypto/crypto_types.h"
#include "orvik/memwipe.h"
#include "ringct/rctTypes.h"

namespace zazorededa {

struct tx_source_entry
{
  // Global output index, and the member's output key (dest) with its commitment (mask).
  using output_entry = std::pair<std::uint64_t, rct::ctkey>;

  std::vector<output_entry> outputs;
  std::uint64_t real_output = 0; // position in outputs of the output spent
  crypto::public_key real_output_tx_key{};
  std::vector<crypto::public_key> real_output_additional_tx_keys;
  std::uint64_t real_output_in_tx_index = 0;
  std::uint64_t amount = 0; // atomic units
  bool is_rct = false;
  rct::key mask{};
  rct::multisig_kLRki multisig_data{};

  tx_source_entry() = default;
  tx_source_entry(const tx_source_entry&) = default;
  tx_source_entry(tx_source_entry&&) = default;
  tx_source_entry& operator=(const tx_source_entry&) = default;
  tx_source_entry& operator=(tx_source_entry&&) = default;
  ~tx_source_entry() { memwipe(&multisig_data.k, sizeof(multisig_data.k)); }
};

} // namespace zazorededa
