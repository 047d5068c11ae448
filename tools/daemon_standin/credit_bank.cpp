#include "daemon_standin/credit_bank.h"

#include "crypto/rx-slow-hash.h"
#include "crypto/slow-hash.h"
#include "rpc/rpc_payment_signature.h"
#include "zazorededa_basic/difficulty.h"

namespace daemon_standin {

namespace {
constexpr std::size_t nonce_offset = 39;
constexpr std::size_t min_blob_size = 43;
} // namespace

credit_bank::credit_bank(credit_settings settings, clock now) : m_settings(std::move(settings)), m_now(std::move(now)) {}

bool credit_bank::usable_blob(const std::string& blob, std::string& error)
{
  if (blob.size() < min_blob_size)
  {
    error = "a hashing blob needs at least 43 bytes";
    return false;
  }
  return true;
}

boost::optional<crypto::public_key> credit_bank::verify_client(const std::string& client) const
{
  crypto::public_key key{};
  std::uint64_t stamp = 0;
  if (!zazorededa::verify_rpc_payment_signature(client, key, stamp, m_now()))
    return boost::none;
  return key;
}

std::uint64_t credit_bank::cost_of(const std::string& route) const
{
  std::lock_guard<std::mutex> guard(m_lock);
  const auto it = m_settings.costs.find(route);
  return it == m_settings.costs.end() ? 0 : it->second;
}

std::uint64_t credit_bank::balance(const crypto::public_key& who)
{
  std::lock_guard<std::mutex> guard(m_lock);
  return m_balances.emplace(who, m_settings.initial_balance).first->second;
}

bool credit_bank::charge(const crypto::public_key& who, std::uint64_t amount)
{
  std::lock_guard<std::mutex> guard(m_lock);
  std::uint64_t& b = m_balances.emplace(who, m_settings.initial_balance).first->second;
  if (b < amount)
    return false;
  b -= amount;
  return true;
}

bool credit_bank::hash_with_nonce(const std::string& blob, std::uint32_t nonce, const crypto::hash& seed,
                                  std::uint64_t height, crypto::hash& out)
{
  if (blob.size() < min_blob_size)
    return false;
  std::string copy = blob;
  for (int i = 0; i < 4; ++i)
    copy[nonce_offset + i] = char((nonce >> (8 * i)) & 0xff);
  const unsigned major = static_cast<unsigned char>(copy[0]);
  if (major >= 12)
    return rx_slow_hash(seed.data, copy.data(), copy.size(), out.data);
  const int variant = major >= 7 ? int(major) - 6 : 0;
  ::cn_slow_hash(copy.data(), copy.size(), out.data, variant, 0, height);
  return true;
}

std::int64_t credit_bank::submit(const crypto::public_key& who, std::uint32_t nonce, std::uint32_t cookie)
{
  credit_settings s;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    s = m_settings;
  }
  submitted_nonce entry;
  entry.nonce = nonce;
  entry.cookie = cookie;
  bool seen;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    seen = m_seen.count(nonce) != 0;
  }
  if (cookie != s.cookie)
    entry.code = -18;
  else if (seen)
    entry.code = -17;
  else
  {
    // Hashing runs unlocked: RandomX keys its cache on first use and takes a while.
    if (!hash_with_nonce(s.hashing_blob, nonce, s.seed_hash, s.height, entry.hash))
      entry.code = -32603;
    else if (!zazorededa::check_hash(entry.hash, zazorededa::difficulty_type(s.diff)))
      entry.code = -16;
  }
  std::lock_guard<std::mutex> guard(m_lock);
  if (entry.code == 0)
  {
    if (cookie != m_settings.cookie)
      entry.code = -18; // the blob changed while hashing
    else if (!m_seen.insert(nonce).second)
      entry.code = -17;
    else
      m_balances.emplace(who, m_settings.initial_balance).first->second +=
        m_settings.credits_paid ? *m_settings.credits_paid : m_settings.credits_per_hash;
  }
  m_submissions.push_back(entry);
  return entry.code;
}

credit_settings credit_bank::settings() const
{
  std::lock_guard<std::mutex> guard(m_lock);
  return m_settings;
}

void credit_bank::set_blob(std::string blob, std::uint32_t cookie, std::string top_hash)
{
  std::lock_guard<std::mutex> guard(m_lock);
  m_settings.hashing_blob = std::move(blob);
  m_settings.cookie = cookie;
  m_settings.top_hash = std::move(top_hash);
  m_seen.clear();
}

void credit_bank::set_top_hash(std::string top_hash)
{
  std::lock_guard<std::mutex> guard(m_lock);
  m_settings.top_hash = std::move(top_hash);
}

std::vector<submitted_nonce> credit_bank::submissions() const
{
  std::lock_guard<std::mutex> guard(m_lock);
  return m_submissions;
}

} // namespace daemon_standin
