// Builds the unsigned RingCT transaction (version 2, CLSAG) that a multisig group signs
// in turns, and holds one shared signing context per input.
//
// The proposer runs init without reconstruction: it draws the randomness, builds the
// whole transaction and can then add its partial signature to every input. A co-signer
// runs init with reconstruction on the proposer's transaction and the stored
// construction data: everything deterministic is rebuilt, and the proposer's keys,
// range proof, pseudo outputs and CLSAG values are taken over only after they check.
//
// Every failure is reported by returning false.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "crypto/crypto.h"
#include "multisig/multisig_clsag_context.h"
#include "ringct/rctTypes.h"
#include "zazorededa_basic/account.h"
#include "zazorededa_basic/tx_block.h"
#include "zazorededa_basic/tx_destination_entry.h"
#include "zazorededa_basic/tx_source_entry.h"

namespace multisig {
namespace signing {

class tx_builder_ringct_t
{
public:
  tx_builder_ringct_t();
  ~tx_builder_ringct_t();
  tx_builder_ringct_t(const tx_builder_ringct_t&) = delete;
  tx_builder_ringct_t& operator=(const tx_builder_ringct_t&) = delete;

  // sources come back in descending key-image order; the proposer shuffles
  // splitted_dsts, and a co-signer must pass them in that shuffled order. The proposer
  // writes tx_key, additional_tx_keys and multisig_tx_key_entropy; a co-signer supplies
  // them and they are checked.
  bool init(const zazorededa::account_keys& keys, const std::vector<std::uint8_t>& extra,
            std::uint32_t subaddr_account, const std::set<std::uint32_t>& subaddr_minor_indices,
            std::vector<zazorededa::tx_source_entry>& sources,
            std::vector<zazorededa::tx_destination_entry>& splitted_dsts,
            const zazorededa::tx_destination_entry& change_dts, const rct::RCTConfig& rct_config, bool use_rct,
            bool reconstruction, crypto::secret_key& tx_key, std::vector<crypto::secret_key>& additional_tx_keys,
            crypto::secret_key& multisig_tx_key_entropy, zazorededa::transaction& tx);

  // The proposer's share of input source (sorted order).
  bool first_partial_sign(std::uint64_t source, const rct::keyV& total_alpha_G, const rct::keyV& total_alpha_H,
                          const rct::keyV& alpha, rct::key& c_0, rct::key& s);
  // A further signer's share of every input; x is the sum of its key shares that no
  // earlier signer of this signature has contributed. s holds the partial responses.
  bool next_partial_sign(const rct::keyM& total_alpha_G, const rct::keyM& total_alpha_H, const rct::keyM& alpha,
                         const rct::key& x, rct::keyV& c_0, rct::keyV& s);
  // Writes the assembled challenges and real responses into the transaction.
  static bool finalize_tx(const std::vector<zazorededa::tx_source_entry>& sources, const rct::keyV& c_0,
                          const rct::keyV& s, zazorededa::transaction& tx);

private:
  void wipe_signing_keys();

  bool initialized;
  bool reconstruction;
  rct::keyV input_signing_keys;
  std::vector<CLSAG_context_t> clsag_contexts;
};

} // namespace signing
} // namespace multisig
