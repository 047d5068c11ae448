// Worker threads on one shared template: nonce striding, template changes,
// the thread-count autodetection and its worker restarts.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>

#include "address_samples.h"
#include "common/system.h"
#include "log_capture.h"
#include "manual_chain_clock.h"
#include "miner_test_support.h"

namespace {

using namespace miner_testing;
using zazorededa::miner;

struct rig
{
  template_handler handler;
  recording_hasher hasher;
  std::shared_ptr<manual_chain_clock> clock = std::make_shared<manual_chain_clock>();
  miner m{&handler, hasher.callback(), clock};
  rig()
  {
    handler.m_miner = &m;
    hasher.m_miner = &m;
    hasher.m_mode = recording_hasher::mode::never;
  }
};

std::map<boost::thread::id, std::vector<std::uint32_t>> nonces_by_thread(const std::vector<hash_call>& log,
                                                                         std::uint64_t height)
{
  std::map<boost::thread::id, std::vector<std::uint32_t>> out;
  for (const hash_call& c : log)
    if (c.height == height)
      out[c.thread].push_back(c.nonce);
  return out;
}

// Every sequence starts at base + i for a distinct i < n and strides by n.
void expect_strided(const std::map<boost::thread::id, std::vector<std::uint32_t>>& seqs, std::uint32_t base,
                    std::uint32_t n)
{
  ASSERT_EQ(n, seqs.size());
  std::vector<bool> seen(n, false);
  for (const auto& s : seqs)
  {
    ASSERT_GE(s.second.size(), 1u);
    const std::uint32_t index = s.second[0] - base;
    ASSERT_LT(index, n);
    EXPECT_FALSE(seen[index]);
    seen[index] = true;
    for (std::size_t k = 0; k < s.second.size(); ++k)
      EXPECT_EQ(std::uint32_t(base + index + k * n), s.second[k]) << "thread index " << index << " pass " << k;
  }
}

// Hands out permits two at a time until every one of n workers made `each`
// hashes on the template of this height.
bool feed_until(rig& r, std::uint64_t height, unsigned n, std::size_t each)
{
  for (int round = 0; round < 2000; ++round)
  {
    const auto seqs = nonces_by_thread(r.hasher.log(), height);
    std::size_t least = seqs.size() < n ? 0 : SIZE_MAX;
    for (const auto& s : seqs)
      least = std::min(least, s.second.size());
    if (least >= each)
      return true;
    r.hasher.m_permits = 2;
    if (!r.hasher.drain(n))
      return false;
  }
  return false;
}

} // namespace

TEST(miner_workers, two_workers_stride_from_the_top_of_the_range)
{
  rig r;
  r.m.set_nonce_source([] { return 0xFFFFFFFFu; });
  r.hasher.m_gated = true;
  ASSERT_TRUE(r.m.start(address_samples::sample_address(), 2));
  ASSERT_TRUE(feed_until(r, 42, 2, 4));
  const auto seqs = nonces_by_thread(r.hasher.log(), 42);
  r.m.stop();
  ASSERT_EQ(2u, seqs.size());
  std::vector<std::vector<std::uint32_t>> heads;
  for (const auto& s : seqs)
    heads.push_back(std::vector<std::uint32_t>(s.second.begin(), s.second.begin() + std::min<std::size_t>(4, s.second.size())));
  std::sort(heads.begin(), heads.end());
  // Not every worker need have had 4 turns; compare what each had.
  const std::vector<std::uint32_t> even = {0, 2, 4, 6}, top = {0xFFFFFFFFu, 1, 3, 5};
  ASSERT_GE(heads[0].size(), 1u);
  ASSERT_GE(heads[1].size(), 1u);
  EXPECT_TRUE(std::equal(heads[0].begin(), heads[0].end(), even.begin()));
  EXPECT_TRUE(std::equal(heads[1].begin(), heads[1].end(), top.begin()));
  expect_strided(seqs, 0xFFFFFFFFu, 2);
}

TEST(miner_workers, a_new_template_restarts_every_sequence)
{
  rig r;
  std::atomic<std::uint32_t> next_start{5000};
  r.m.set_nonce_source([&] { return next_start.load(); });
  r.hasher.m_gated = true;
  ASSERT_TRUE(r.m.start(address_samples::sample_address(), 3));
  ASSERT_TRUE(feed_until(r, 42, 3, 3));
  next_start = 70000;
  r.handler.m_height = 43;
  ASSERT_TRUE(r.m.on_block_chain_update());
  ASSERT_TRUE(feed_until(r, 43, 3, 3));
  const std::vector<hash_call> log = r.hasher.log();
  r.m.stop();
  // The calls waiting when the template changed still belong to the old one.
  expect_strided(nonces_by_thread(log, 43), 70000, 3);
  for (const hash_call& c : log)
    EXPECT_EQ(tools::get_max_concurrency(), c.threads);
}

TEST(miner_workers, found_blocks_go_to_the_handler_under_real_hashing)
{
  rig r;
  r.hasher.m_mode = recording_hasher::mode::keccak;
  r.handler.m_difficulty = 64; // about one find in 64 hashes
  ASSERT_TRUE(r.m.start(address_samples::sample_address(), 2));
  ASSERT_TRUE(wait_until([&] { return r.handler.found_count() >= 5; }));
  r.m.stop();
  std::lock_guard<std::mutex> l(r.handler.m_lock);
  for (const auto& b : r.handler.m_found)
  {
    const zazorededa::blobdata blob = zazorededa::get_block_hashing_blob(b);
    crypto::hash h;
    crypto::cn_fast_hash(blob.data(), blob.size(), h);
    EXPECT_TRUE(zazorededa::check_hash(h, 64));
  }
}

namespace {

// Gives exactly `hashes` hashes to the current sample, then moves the clock by 10 s.
void run_sample(rig& r, long hashes, unsigned workers)
{
  r.hasher.m_permits = hashes;
  ASSERT_TRUE(r.hasher.drain(workers));
  r.clock->advance_us(10000000);
  r.m.update_autodetection();
}

} // namespace

TEST(miner_workers, autodetection_adds_threads_while_they_pay)
{
  struct row
  {
    std::vector<long> hashes_per_sample; // per 10 s
    unsigned final_threads;
    bool settled;
  };
  const row rows[] = {
    {{1000, 1900, 2000}, 4, false}, // 200 / 190 is above 1.02: go on
    {{1000, 1900, 1920}, 2, true},  // 192 / 190 is not: back to 2
    {{0, 0, 0}, 4, false},          // a rate of 0 never settles
  };
  for (const row& rw : rows)
  {
    rig r;
    r.hasher.m_gated = true;
    log_capture cap("global:INFO");
    ASSERT_TRUE(r.m.start(address_samples::sample_address(), 0));
    EXPECT_EQ(1u, r.m.get_threads_count());
    EXPECT_EQ(1u, r.m.get_autodetection_sample_count());
    // 9.999999 s is not enough to close a sample; 10 s is.
    r.hasher.m_permits = rw.hashes_per_sample[0];
    ASSERT_TRUE(r.hasher.drain(1));
    r.clock->advance_us(9999999);
    r.m.update_autodetection();
    EXPECT_EQ(1u, r.m.get_threads_count());
    EXPECT_EQ(1u, r.m.get_autodetection_sample_count());
    r.clock->advance_us(1);
    r.m.update_autodetection();
    unsigned threads = r.m.get_threads_count();
    EXPECT_EQ(2u, threads);
    for (std::size_t k = 1; k < rw.hashes_per_sample.size(); ++k)
    {
      run_sample(r, rw.hashes_per_sample[k], threads);
      threads = r.m.get_threads_count();
      if (!rw.settled || k + 1 < rw.hashes_per_sample.size())
      {
        EXPECT_EQ(k + 2, threads) << k;
      }
    }
    EXPECT_EQ(rw.final_threads, r.m.get_threads_count());
    EXPECT_EQ(rw.settled ? 0u : rw.final_threads, r.m.get_autodetection_sample_count());
    // The restarted workers run with the new count.
    EXPECT_TRUE(wait_until([&] { return r.hasher.drain(rw.final_threads, 100); }));
    r.m.stop();
    EXPECT_EQ(1u, cap.count("global|INFO|Mining autodetection: 2 threads: "));
    EXPECT_EQ(rw.settled ? 1u : 0u, cap.count("global|INFO|Optimal number of threads seems to be 2"));
  }
}
