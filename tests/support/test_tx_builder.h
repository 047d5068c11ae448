// Real, signed transactions over a test chain: accounts whose keys the tests know,
// coinbases paid to them by the node's own coinbase construction, and spends of their
// outputs — RingCT type 6 (CLSAG rings, Bulletproof+) and version-1 ring signatures for
// forks below 4 — with ring members taken from the outputs the chain holds.
//
// The builder follows a chain block by block (process_block): it keeps every stored
// output in the order the store numbers them (by stored amount: 0 for RingCT and
// version-2 coinbase outputs, the clear amount otherwise) and recognises the outputs of
// its accounts, with their one-time secret keys, masks and key images. Signatures draw
// fresh random masks and nonces, so a transaction built twice differs in those bytes.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "crypto/crypto.h"
#include "ringct/rctTypes.h"
#include "zazorededa_basic/account.h"
#include "zazorededa_basic/tx_block.h"

namespace test_chain {

struct built_block;

// Keys derived from a seed: the same seed gives the same account.
struct test_account
{
  zazorededa::account_keys keys;

  static test_account from_seed(std::uint64_t seed);
  const zazorededa::account_public_address& address() const { return keys.m_account_address; }
};

// One output in the chain's numbering.
struct chain_output
{
  crypto::public_key key;
  rct::key commitment{};      // zero for outputs of a clear amount (the saved state holds it too)
  std::uint64_t height = 0;   // block it was mined in
  std::uint64_t unlock_time = 0;
  crypto::hash tx_hash;
  std::size_t index_in_tx = 0;
};

// An output one of the accounts can spend.
struct owned_output
{
  std::size_t account = 0;       // position in the builder's account list
  std::uint64_t amount = 0;      // the real amount, also for RingCT outputs
  std::uint64_t stored_amount = 0; // 0 for RingCT outputs
  std::uint64_t global_index = 0;  // among the outputs of stored_amount
  crypto::hash tx_hash;
  std::size_t index_in_tx = 0;
  std::uint64_t height = 0;
  std::uint64_t unlock_time = 0;
  bool coinbase = false;
  crypto::public_key key;
  crypto::secret_key secret;     // key = secret * G
  rct::key mask;                 // commitment = mask G + amount H (identity for a coinbase)
  crypto::key_image key_image;
};

struct destination
{
  zazorededa::account_public_address address;
  std::uint64_t amount = 0;
  // A subaddress: alone (besides change) it makes the transaction key r·D; beside other
  // destinations every output gets its own additional key.
  bool is_subaddress = false;
};

// A built transaction and what the chain would supply to check it: the ring members of
// each input as (output key, commitment) in ring order, and their absolute indices.
struct signed_transaction
{
  zazorededa::transaction tx;          // parsed back from its blob
  zazorededa::blobdata blob;
  crypto::hash hash;
  std::vector<std::vector<std::uint64_t>> ring_indices;
  rct::ctkeyM rings;
  crypto::secret_key tx_key;
  // One per output when the transaction carries additional keys, else empty.
  std::vector<crypto::secret_key> additional_tx_keys;
  std::vector<owned_output> spent;   // what it spends, one per input (input order)
  std::uint64_t fee = 0;
};

struct spend_options
{
  std::size_t ring_size = 16;
  // Ring members must be unlocked at the spend height and at least this many blocks old.
  std::uint64_t min_member_age = 10;
  // Height of the block the transaction is meant for; 0: the next block of the chain.
  std::uint64_t spend_height = 0;
  // Fork version of that block: chooses the output form (view tags from 15).
  std::uint8_t hf_version = 16;
  std::uint64_t unlock_time = 0;
  // RingCT: the change holds this much more than the inputs leave, every signature and
  // proof still valid; a transaction that creates money, for the tests of verifiers.
  std::uint64_t created_amount = 0;
};

class tx_builder
{
public:
  tx_builder();

  // Accounts whose outputs are recognised from the next processed block on; returns its
  // position.
  std::size_t add_account(const test_account& account);
  const test_account& account(std::size_t i) const { return m_accounts.at(i); }
  std::size_t account_count() const { return m_accounts.size(); }

  // Follows the chain: every block in order, from the genesis.
  void process_block(const built_block& b);
  // Forgets everything and follows the given chain from its genesis again.
  void rebuild(const std::vector<built_block>& chain);
  std::uint64_t chain_height() const { return m_height; }

  const std::vector<chain_output>& outputs_of_amount(std::uint64_t stored_amount) const;
  // Global index of each output of a processed transaction, as the store numbers them.
  std::vector<std::uint64_t> global_indices_of(const zazorededa::transaction& tx, const crypto::hash& id) const;
  // Outputs of an account that no processed block spends and no built transaction
  // reserved, oldest first. The pointers last until the next processed block.
  std::vector<const owned_output*> unspent(std::size_t account) const;
  // The same, spendable at the height: unlocked and at least min_age blocks old; only
  // RingCT outputs (stored at amount 0), only clear-amount ones, or both.
  enum class kind { any, ringct, clear };
  std::vector<const owned_output*> spendable(std::size_t account, std::uint64_t height, kind k = kind::any,
                                             std::uint64_t min_age = 10) const;
  const std::vector<owned_output>& owned() const { return m_owned; }
  bool is_spent_on_chain(const crypto::key_image& image) const { return m_chain_images.count(image) != 0; }

  // Coinbase of the block at height, through the node's construction, with a transaction
  // key derived from the given value (so a chain rebuilt from the same values is the same).
  zazorededa::transaction make_coinbase(std::uint64_t height, const zazorededa::account_public_address& miner,
                                        std::uint64_t already_generated, std::uint64_t fee, std::uint8_t major_version,
                                        const crypto::hash& key_seed, std::size_t max_outs = 999) const;

  // A type-6 transaction spending the given outputs to dests; what is left after dests
  // and fee goes back to the first input's account as change (no change output when 0).
  // Throws std::runtime_error when the chain holds too few usable ring members or the
  // amounts do not add up.
  signed_transaction build_rct(const std::vector<const owned_output*>& inputs, const std::vector<destination>& dests,
                               std::uint64_t fee, const spend_options& opts = {});
  // A version-1 transaction with ring signatures: each input's ring is drawn from the
  // outputs of its own clear amount; output amounts are split into decimal chunks.
  signed_transaction build_v1(const std::vector<const owned_output*>& inputs, const std::vector<destination>& dests,
                              std::uint64_t fee, const spend_options& opts = {});

  // Built transactions reserve their inputs until a processed block spends them; this
  // releases the reservations of those never mined.
  void release_reservations() { m_reserved.clear(); }

  // What following a chain left (its outputs, the accounts' outputs and the spent key
  // images), written to a file so that another process can take it up without following
  // the same chain again. Reservations and the draw counter are not kept: a builder that
  // loads the state draws as one that followed the chain itself. load_state throws
  // std::runtime_error when the file is damaged or was written for other accounts.
  void save_state(const std::string& path) const;
  void load_state(const std::string& path);

private:
  struct ring_choice
  {
    std::vector<std::uint64_t> absolute; // ascending
    std::size_t real_position = 0;
  };

  ring_choice choose_ring(const owned_output& real, const spend_options& opts, std::uint64_t spend_height);
  void scan_transaction(const zazorededa::transaction& tx, const crypto::hash& tx_hash, std::uint64_t height,
                        bool coinbase);
  crypto::secret_key fresh_tx_key();
  std::uint64_t next_random();

  std::vector<test_account> m_accounts;
  std::map<std::uint64_t, std::vector<chain_output>> m_outputs;
  std::vector<owned_output> m_owned;
  std::set<crypto::key_image> m_chain_images;
  std::set<crypto::key_image> m_reserved;
  std::uint64_t m_height = 0;
  std::uint64_t m_counter = 0;
};

} // namespace test_chain
