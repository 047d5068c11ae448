// CryptoNight: every variant agrees across the AES paths, the program forms and the
// scratchpad placements; the argument rules of each variant.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <thread>

#include "crypto/final_hashes.h"
#include "crypto/keccak.h"
#include "crypto/slow-hash.h"
#include "slow_hash_util.h"

using namespace slow_hash_test;
using crypto::detail::cn_slow_hash_with;

namespace {

std::string cn(const void *data, std::size_t len, int variant, int prehashed = 0, std::uint64_t height = 0)
{
  char h[32];
  cn_slow_hash(data, len, h, variant, prehashed, height);
  return hex(h, 32);
}

std::string cn_with(const void *data, std::size_t len, int variant, std::uint64_t height, bool hw, bool jit)
{
  char h[32];
  cn_slow_hash_with(data, len, h, variant, 0, height, hw, jit);
  return hex(h, 32);
}

const char MSG[] = "This is a test of the slow hash with at least forty-three bytes";

} // namespace

TEST(slow_hash, hardware_software_and_program_forms_agree)
{
  const bool hw = crypto::detail::cn_hardware_aes_available();
  for (int variant : {0, 1, 2, 4}) {
    const std::string sw = cn_with(MSG, sizeof MSG - 1, variant, 1806260, false, false);
    EXPECT_EQ(cn_with(MSG, sizeof MSG - 1, variant, 1806260, false, true), sw) << variant;
    if (hw) {
      EXPECT_EQ(cn_with(MSG, sizeof MSG - 1, variant, 1806260, true, true), sw) << variant;
    }
    EXPECT_EQ(cn(MSG, sizeof MSG - 1, variant, 0, 1806260), sw) << variant;
  }
}

// tests/data/slow_hash/cn_reference.py (a plain separate model of the pipeline) gave the
// final Keccak state per case; the hash is the final hash that state selects.
TEST(slow_hash, matches_reference_model)
{
  const auto rows = read_table("cn_states.txt");
  ASSERT_EQ(rows.size(), 7u);
  for (const auto &r : rows) {
    ASSERT_EQ(r.size(), 4u);
    const int variant = std::stoi(r[0]);
    const auto data = unhex(r[1]);
    const std::uint64_t height = std::stoull(r[2]);
    const auto state = unhex(r[3]);
    ASSERT_EQ(state.size(), 200u);
    char want[32];
    extra_hashes[state[0] & 3](state.data(), 200, want);
    EXPECT_EQ(cn(data.data(), data.size(), variant, 0, height), hex(want, 32)) << variant << " " << r[1];
  }
}

// Run once as is and once with PELLAR_USE_SOFTWARE_AES=1 and PELLAR_USE_CNV4_JIT=no.
TEST(slow_hash, environment_selects_the_path)
{
  const bool sw = crypto::detail::env_forces_software_aes(std::getenv("PELLAR_USE_SOFTWARE_AES"));
  const bool jit = crypto::detail::env_enables_v4_jit(std::getenv("PELLAR_USE_CNV4_JIT"));
  for (int variant : {1, 4})
    EXPECT_EQ(cn(MSG, 60, variant, 0, 42), cn_with(MSG, 60, variant, 42, !sw, jit)) << variant;
}

TEST(slow_hash, huge_page_and_heap_scratchpads_agree)
{
  const std::string a = cn(MSG, 44, 2);
  cn_slow_hash_free_state();
  cn_slow_hash_free_state(); // second release does nothing
  EXPECT_FALSE(crypto::detail::cn_slow_hash_has_state());
  crypto::detail::cn_slow_hash_allocate_state_ex(false);
  EXPECT_FALSE(crypto::detail::cn_slow_hash_state_on_huge_pages());
  EXPECT_EQ(cn(MSG, 44, 2), a);
  EXPECT_EQ(cn(MSG, 44, 4, 0, 5), cn_with(MSG, 44, 4, 5, false, false));
  cn_slow_hash_free_state();
  crypto::detail::cn_slow_hash_allocate_state_ex(true);
  EXPECT_EQ(cn(MSG, 44, 2), a);
  cn_slow_hash_free_state();
}

TEST(slow_hash, variant_aliases_and_height)
{
  EXPECT_EQ(cn(MSG, 50, 3), cn(MSG, 50, 2));
  EXPECT_EQ(cn(MSG, 50, -1), cn(MSG, 50, 0));
  EXPECT_EQ(cn(MSG, 50, 5, 0, 77), cn(MSG, 50, 4, 0, 77));
  EXPECT_NE(cn(MSG, 50, 4, 0, 77), cn(MSG, 50, 4, 0, 78));
  EXPECT_EQ(cn(MSG, 50, 2, 0, 1), cn(MSG, 50, 2, 0, 999));
  EXPECT_EQ(cn(MSG, 50, 0, 0, 1), cn(MSG, 50, 0, 0, 999));
  std::set<std::string> distinct = {cn(MSG, 50, 0), cn(MSG, 50, 1), cn(MSG, 50, 2), cn(MSG, 50, 4)};
  EXPECT_EQ(distinct.size(), 4u);
}

TEST(slow_hash, prehashed_state)
{
  keccak_state st;
  hash_process(&st, reinterpret_cast<const std::uint8_t *>(MSG), 50);
  for (int variant : {0, 2, 4}) EXPECT_EQ(cn(st.b, 200, variant, 1, 9), cn(MSG, 50, variant, 0, 9)) << variant;
  // variant 1 reads its tweak word from the given bytes, so the two differ
  EXPECT_NE(cn(st.b, 200, 1, 1), cn(MSG, 50, 1, 0));
}

TEST(slow_hash, lengths)
{
  for (int variant : {0, 2, 4}) EXPECT_EQ(cn("", 0, variant).size(), 64u);
  // variant 1 takes bytes 35..42 as the tweak word: changing byte 42 changes the hash
  std::string m(MSG, 43);
  const std::string h = cn(m.data(), 43, 1);
  m[42] ^= 1;
  EXPECT_NE(cn(m.data(), 43, 1), h);
}

TEST(slow_hash_death, variant1_needs_43_bytes)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(cn(MSG, 42, 1), testing::ExitedWithCode(1), "Cryptonight variant 1 needs at least 43 bytes of data");
}

TEST(slow_hash, threads_hash_independently)
{
  std::string want[4];
  for (int v = 0; v < 4; ++v) want[v] = cn(MSG, 45 + v, v == 3 ? 4 : v, 0, 1000 + v);
  std::string got[4];
  std::vector<std::thread> ts;
  for (int v = 0; v < 4; ++v)
    ts.emplace_back([&, v] {
      got[v] = cn(MSG, 45 + v, v == 3 ? 4 : v, 0, 1000 + v); // lazily allocated state
      if (v % 2) slow_hash_free_state(); // the others release it at thread exit (leak check)
    });
  for (auto &t : ts) t.join();
  for (int v = 0; v < 4; ++v) EXPECT_EQ(got[v], want[v]);
}

TEST(slow_hash, environment_rules)
{
  using crypto::detail::env_enables_v4_jit;
  using crypto::detail::env_forces_software_aes;
  EXPECT_FALSE(env_forces_software_aes(nullptr));
  EXPECT_FALSE(env_forces_software_aes("0"));
  EXPECT_FALSE(env_forces_software_aes("no"));
  EXPECT_TRUE(env_forces_software_aes(""));
  EXPECT_TRUE(env_forces_software_aes("1"));
  EXPECT_TRUE(env_enables_v4_jit(nullptr));
  EXPECT_TRUE(env_enables_v4_jit("yes"));
  EXPECT_FALSE(env_enables_v4_jit("0"));
  EXPECT_FALSE(env_enables_v4_jit("no"));
}

namespace {

// What the state probe saw at the end of the last hash.
std::size_t probe_calls = 0;
std::size_t probe_size = 0;
std::size_t probe_nonzero = 0;

void count_nonzero(const void *state, std::size_t size)
{
  ++probe_calls;
  probe_size = size;
  probe_nonzero = 0;
  for (std::size_t i = 0; i < size; ++i) probe_nonzero += static_cast<const unsigned char *>(state)[i] != 0;
}

} // namespace

// The final Keccak state is enough to recompute a wallet's file key: no hash leaves it behind.
TEST(slow_hash, final_state_is_wiped)
{
  const bool hw = crypto::detail::cn_hardware_aes_available();
  for (int variant : {0, 1, 2, 4})
    for (bool use_hw : {false, true})
    {
      if (use_hw && !hw) continue;
      SCOPED_TRACE(::testing::Message() << "variant " << variant << (use_hw ? " hardware" : " software") << " AES");
      const std::string want = cn_with(MSG, 50, variant, 5, use_hw, false);
      crypto::detail::set_slow_hash_state_probe(count_nonzero);
      probe_calls = 0;
      const std::string got = cn_with(MSG, 50, variant, 5, use_hw, false);
      crypto::detail::set_slow_hash_state_probe(nullptr);
      EXPECT_EQ(got, want);
      EXPECT_EQ(probe_calls, 1u);
      EXPECT_EQ(probe_size, 200u);
      EXPECT_EQ(probe_nonzero, 0u);
    }
  // The plain entry point too.
  crypto::detail::set_slow_hash_state_probe(count_nonzero);
  probe_calls = 0;
  cn(MSG, 50, 0);
  crypto::detail::set_slow_hash_state_probe(nullptr);
  EXPECT_EQ(probe_calls, 1u);
  EXPECT_EQ(probe_nonzero, 0u);
}

namespace {

// Locked memory of the process as the kernel counts it, in kB.
long locked_kb()
{
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmLck:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

bool all_zero(const void *p, std::size_t n)
{
  unsigned char any = 0;
  for (std::size_t i = 0; i < n; ++i) any |= static_cast<const unsigned char *>(p)[i];
  return any == 0;
}

} // namespace

namespace {

std::string kib(rlim_t v)
{
  return v == RLIM_INFINITY ? std::string("unlimited") : std::to_string(v / 1024) + " KiB";
}

// Locked memory a key-derivation thread needs beside the scratchpads already locked.
rlim_t memlock_needed()
{
  return (crypto::detail::cn_slow_hash_locked_scratchpads() + 1) * CN_SCRATCHPAD_BYTES + 1024 * 1024;
}

// Hashes every variant and path on a fresh thread under the soft limit `limit` (the hard limit
// as it is) and checks that the scratchpad is left wiped, and locked exactly when the limit
// has room for it; the limit is restored after.
void check_scratchpad_under(const struct rlimit &limit, bool room)
{
  const std::string want = cn_with(MSG, 50, 0, 0, false, false);
  const long before = locked_kb();
  ASSERT_GE(before, 0);
  const bool hw = crypto::detail::cn_hardware_aes_available();
  const std::size_t others = crypto::detail::cn_slow_hash_locked_scratchpads();
  const rlim_t needed = memlock_needed();
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_MEMLOCK, &saved), 0);
  ASSERT_EQ(setrlimit(RLIMIT_MEMLOCK, &limit), 0);
  const bool expect_locked = limit.rlim_cur == RLIM_INFINITY || needed <= limit.rlim_cur;
  // Else the half checked the wrong thing.
  EXPECT_EQ(expect_locked, room) << "soft limit " << kib(limit.rlim_cur) << ", needed " << kib(needed);
  if (expect_locked == room)
    std::thread([&] {
      for (int variant : {0, 1, 2, 4})
        for (bool use_hw : {false, true})
        {
          if (use_hw && !hw) continue;
          SCOPED_TRACE(::testing::Message() << "variant " << variant << (use_hw ? " hardware" : " software"));
          const std::string got = cn_with(MSG, 50, variant, 0, use_hw, false);
          if (variant == 0) { EXPECT_EQ(got, want); }
          ASSERT_NE(crypto::detail::cn_slow_hash_scratchpad(), nullptr);
          EXPECT_TRUE(all_zero(crypto::detail::cn_slow_hash_scratchpad(), CN_SCRATCHPAD_BYTES));
        }
      EXPECT_EQ(crypto::detail::cn_slow_hash_state_locked(), expect_locked);
      EXPECT_EQ(crypto::detail::cn_slow_hash_locked_scratchpads(), others + (expect_locked ? 1 : 0));
      if (expect_locked) { EXPECT_GE(locked_kb() - before, long(CN_SCRATCHPAD_BYTES / 1024)); }
      slow_hash_free_state();
      EXPECT_EQ(crypto::detail::cn_slow_hash_locked_scratchpads(), others);
    }).join();
  ASSERT_EQ(setrlimit(RLIMIT_MEMLOCK, &saved), 0);
  std::cout << (room ? "room to lock" : "small limit") << " (soft " << kib(limit.rlim_cur) << ", hard "
            << kib(limit.rlim_max) << "): " << (expect_locked ? "locked" : "unlocked") << ", wiped" << std::endl;
}

constexpr rlim_t small_memlock = 64 * 1024;

} // namespace

// The scratchpad of a key derivation (a thread that hashes without setting up its state) is
// left wiped by every hash of every variant and path; a thread whose lock limit has no room
// for it beside the keys' own pages (64 KiB, a common container default) hashes alike,
// unlocked. A block-hashing thread, which sets its state up first, is wiped, not locked. The
// entry that runs under a small hard limit (TAVREL_TEST_SMALL_MEMLOCK set) must get it.
TEST(slow_hash, scratchpad_wiped_and_unlocked_under_a_small_limit)
{
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_MEMLOCK, &saved), 0);
  if (std::getenv("TAVREL_TEST_SMALL_MEMLOCK") != nullptr)
  {
    ASSERT_TRUE(saved.rlim_max != RLIM_INFINITY && saved.rlim_max <= small_memlock)
      << "this entry runs under a hard memlock limit of at most 64 KiB; it has " << saved.rlim_max << " bytes";
  }
  struct rlimit limit = saved;
  limit.rlim_cur = std::min(saved.rlim_cur, small_memlock);
  check_scratchpad_under(limit, false);
  const std::string want = cn_with(MSG, 50, 0, 0, false, false);
  std::thread([&] {
    slow_hash_allocate_state();
    EXPECT_EQ(cn_with(MSG, 50, 0, 0, false, false), want);
    EXPECT_TRUE(all_zero(crypto::detail::cn_slow_hash_scratchpad(), CN_SCRATCHPAD_BYTES));
    EXPECT_FALSE(crypto::detail::cn_slow_hash_state_locked());
    slow_hash_free_state();
  }).join();
}

// Where the lock limit has room, the key derivation's scratchpad is locked as well as wiped.
// The hard limit is raised where it is lower, which only a process allowed to (root with
// CAP_SYS_RESOURCE) can do; elsewhere the host cannot give the room and the case skips.
TEST(slow_hash, scratchpad_locked_where_the_limit_has_room)
{
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_MEMLOCK, &saved), 0);
  const rlim_t needed = memlock_needed();
  const rlim_t wanted = std::max<rlim_t>(64u * CN_SCRATCHPAD_BYTES, needed);
  struct rlimit limit = saved;
  limit.rlim_cur = saved.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, saved.rlim_max);
  if (limit.rlim_cur < needed)
  {
    limit.rlim_cur = limit.rlim_max = wanted;
    if (setrlimit(RLIMIT_MEMLOCK, &limit) != 0)
    {
      const int err = errno;
      GTEST_SKIP() << "room to lock not checked: the hard memlock limit is " << kib(saved.rlim_max) << ", below the "
                   << kib(needed) << " a locked scratchpad needs, and raising it failed (" << std::strerror(err)
                   << "); run with a higher hard limit (ulimit -Hl, docker --ulimit memlock=-1) or as a user "
                   << "allowed to raise it";
    }
  }
  check_scratchpad_under(limit, true);
  ASSERT_EQ(setrlimit(RLIMIT_MEMLOCK, &saved), 0);
}
