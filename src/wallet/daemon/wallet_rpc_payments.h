// The engine's side of paid daemon calls: booking, the client text, the
// daemon's payment parameters, and earning credits by searching nonces of the
// daemon's hashing blob and submitting those that meet its difficulty.
//
// Every read and write of the shared credit state happens under the engine's
// daemon lock, so the shell's idle thread may mine while a command runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "crypto/hash.h"
#include "wallet/daemon/engine_links.h"
#include "zazorededa_basic/tx_block.h"

namespace tools
{
class rpc_payments
{
public:
  // The proof-of-work hash of one blob that already holds its nonce.
  using pow_hasher = std::function<void(const zazorededa::blobdata& blob, const crypto::hash& seed_hash,
                                        std::uint64_t height, crypto::hash& out)>;
  using sleeper = std::function<void(unsigned milliseconds)>;

  explicit rpc_payments(const engine_links& links);

  void check_rpc_cost(const char* call, std::uint64_t post_call_credits, std::uint64_t pre_call_credits,
                      double expected_cost);
  std::string get_client_signature() const;
  bool get_rpc_payment_info(bool mining, bool& payment_required, std::uint64_t& credits, std::uint64_t& diff,
                            std::uint64_t& credits_per_hash_found, zazorededa::blobdata& hashing_blob,
                            std::uint64_t& height, std::uint64_t& seed_height, crypto::hash& seed_hash,
                            crypto::hash& next_seed_hash, std::uint32_t& cookie);
  bool daemon_requires_payment();

  // Returns true or throws: a coded JSON-RPC error, no connection, busy, payment
  // required, another status, or a balance that went down.
  bool make_rpc_payment(std::uint32_t nonce, std::uint32_t cookie, std::uint64_t& credits_gained,
                        std::uint64_t& balance);
  // Hashes batches of thread_count nonces (0: the hardware's concurrency) until
  // the balance reaches credits_target or a callback stops it; false when the
  // daemon's parameters could not be read or a nonce earned a wrong amount.
  bool search_for_rpc_payment(std::uint64_t credits_target, std::uint32_t thread_count,
                              const std::function<bool(std::uint64_t, std::uint64_t)>& startfunc,
                              const std::function<bool(std::uint32_t)>& contfunc,
                              const std::function<bool(std::uint64_t)>& foundfunc,
                              const std::function<void(const std::string&)>& errorfunc);

  // Seams for tests: the proof-of-work hash (the chain's own by default) and the
  // pause before trying again after a bad blob or a failed batch.
  void set_pow_hasher(pow_hasher hasher);
  void set_sleeper(sleeper s);

private:
  engine_links m_links;
  pow_hasher m_hasher;
  sleeper m_sleep;
};

// The process-wide counter that hands out nonces to every search; never reset.
std::atomic<std::uint32_t>& rpc_payment_nonce_counter();
// The chain's proof-of-work hash of a block hashing blob by its major version
// (first byte); throws when it cannot be made.
void rpc_payment_pow_hash(const zazorededa::blobdata& blob, const crypto::hash& seed_hash, std::uint64_t height,
                          crypto::hash& out);
} // namespace tools
