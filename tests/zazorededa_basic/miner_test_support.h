// A miner handler for tests that builds real templates from the data model and
// takes found blocks the way the node core does (pause, new template, resume),
// and a hashing callback that hashes the header blob and records every call.
#pragma once

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/thread/thread.hpp>

#include "crypto/hash.h"
#include "zazorededa_basic/miner.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace miner_testing {

using zazorededa::block;
using zazorededa::difficulty_type;

class template_handler : public zazorededa::i_miner_handler
{
public:
  zazorededa::miner* m_miner = nullptr;
  std::mutex m_lock;
  std::uint8_t m_major_version = 11;
  difficulty_type m_difficulty = 2; // the all-ones hash misses it, the zero hash meets it
  std::uint64_t m_height = 42;
  bool m_refuse_templates = false;
  bool m_accept_blocks = true;
  bool m_added_to_main = true;
  bool m_stop_after_found = false;
  std::vector<std::string> m_extra_nonces; // one per template handed out
  std::vector<block> m_found;
  std::atomic<unsigned> m_templates{0};

  bool get_block_template(block& b, const zazorededa::account_public_address& adr, difficulty_type& diffic,
                          std::uint64_t& height, std::uint64_t& expected_reward, const zazorededa::blobdata& ex_nonce,
                          std::uint64_t& seed_height, crypto::hash& seed_hash) override
  {
    std::lock_guard<std::mutex> l(m_lock);
    if (m_refuse_templates)
      return false;
    b = block();
    b.major_version = m_major_version;
    b.minor_version = m_major_version;
    b.timestamp = 1789516800 + m_height * 60;
    std::memset(b.prev_id.data, int(m_height & 0xff), sizeof(b.prev_id.data));
    zazorededa::transaction& tx = b.miner_tx;
    tx.version = 2;
    tx.unlock_time = m_height + 60;
    tx.vin.push_back(zazorededa::txin_gen{m_height});
    std::uint64_t reward = 0;
    zazorededa::get_block_reward(0, 0, 1500000000000000ull + m_height * 2000000000ull, reward, m_major_version);
    zazorededa::tx_out out;
    out.amount = reward;
    zazorededa::txout_to_key key;
    key.key = adr.m_spend_public_key;
    out.target = key;
    tx.vout.push_back(out);
    if (!ex_nonce.empty())
      zazorededa::add_extra_nonce_to_tx_extra(tx.extra, ex_nonce);
    tx.rct_signatures.type = 0;
    diffic = m_difficulty;
    height = m_height;
    expected_reward = reward;
    seed_height = 0;
    seed_hash = crypto::hash{};
    m_extra_nonces.push_back(ex_nonce);
    ++m_templates;
    return true;
  }

  bool handle_block_found(block& b, zazorededa::block_verification_context& bvc) override
  {
    // As the node core: pause, take the block, ask for a new template, resume.
    m_miner->pause();
    {
      std::lock_guard<std::mutex> l(m_lock);
      m_found.push_back(b);
      bvc.m_added_to_main = m_accept_blocks && m_added_to_main;
      bvc.m_verification_failed = !m_accept_blocks;
      if (m_accept_blocks)
        ++m_height;
    }
    m_miner->on_block_chain_update();
    if (m_stop_after_found)
      m_miner->send_stop_signal();
    m_miner->resume();
    return m_accept_blocks;
  }

  std::size_t found_count()
  {
    std::lock_guard<std::mutex> l(m_lock);
    return m_found.size();
  }
};

// One recorded call of the hashing callback.
struct hash_call
{
  boost::thread::id thread;
  std::uint64_t height;
  std::uint32_t nonce;
  unsigned threads;
};

// Hashes the block's hashing blob (Keccak); the hash can be overridden to force
// a miss (all ones) or a hit (all zeros). Optionally lets only a quota of
// hashes through, so a test decides how many hashes happen.
class recording_hasher
{
public:
  enum class mode
  {
    keccak,
    never,
    always
  };
  std::atomic<mode> m_mode{mode::keccak};
  std::atomic<bool> m_gated{false};
  std::atomic<long> m_permits{0};
  std::atomic<unsigned> m_waiting{0};
  std::atomic<std::uint64_t> m_calls{0};
  zazorededa::miner* m_miner = nullptr;

  zazorededa::get_block_hash_t callback()
  {
    return [this](const block& b, std::uint64_t height, const crypto::hash*, unsigned threads, crypto::hash& out) {
      if (m_gated)
        wait_permit();
      {
        std::lock_guard<std::mutex> l(m_lock);
        m_log.push_back({boost::this_thread::get_id(), height, b.nonce, threads});
      }
      ++m_calls;
      switch (m_mode.load())
      {
      case mode::never:
        std::memset(out.data, 0xff, sizeof(out.data));
        break;
      case mode::always:
        std::memset(out.data, 0, sizeof(out.data));
        break;
      case mode::keccak:
      {
        const zazorededa::blobdata blob = zazorededa::get_block_hashing_blob(b);
        crypto::cn_fast_hash(blob.data(), blob.size(), out);
        break;
      }
      }
      return true;
    };
  }

  std::vector<hash_call> log()
  {
    std::lock_guard<std::mutex> l(m_lock);
    return m_log;
  }
  void clear()
  {
    std::lock_guard<std::mutex> l(m_lock);
    m_log.clear();
  }
  // Waits until all permits are used and n callers wait for more, so that every
  // permitted hash has been counted by its worker.
  bool drain(unsigned n, int timeout_ms = 30000)
  {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end)
    {
      if (m_permits == 0 && m_waiting >= n)
        return true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
  }

private:
  void wait_permit()
  {
    ++m_waiting;
    for (;;)
    {
      long p = m_permits;
      if (p > 0 && m_permits.compare_exchange_weak(p, p - 1))
        break;
      // A stopping miner must get its workers back.
      if (m_miner && !m_miner->is_mining())
        break;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    --m_waiting;
  }

  std::mutex m_lock;
  std::vector<hash_call> m_log;
};

template <typename F>
bool wait_until(F f, int timeout_ms = 30000)
{
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end)
  {
    if (f())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return f();
}

} // namespace miner_testing
