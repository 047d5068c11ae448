// Proof-of-work hash entry points by version and height, and the genesis block built
// through them; the genesis id is recomputed by Cryptodome's Keccak from the encoding.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "crypto/rx-slow-hash.h"
#include "crypto/slow-hash.h"
#include "log_capture.h"
#include "oracle.h"
#include "orvik/hex.h"
#include "zazorededa_basic/genesis_block.h"
#include "zazorededa_basic/pow_hash.h"
#include "zazorededa_basic/zazorededa_config.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/tx_utils.h"

using namespace zazorededa;

namespace {

block sample_block(std::uint8_t major, std::uint32_t nonce = 5)
{
  block b;
  b.major_version = major;
  b.minor_version = major;
  b.timestamp = 1700000000;
  b.nonce = nonce;
  b.prev_id.data[0] = 9;
  b.miner_tx.version = 2;
  b.miner_tx.vin.push_back(txin_gen{1});
  return b;
}

crypto::hash cn(const blobdata& blob, int variant, std::uint64_t height)
{
  crypto::hash h;
  crypto::cn_slow_hash(blob.data(), blob.size(), h, variant, height);
  return h;
}

crypto::hash rx(const crypto::hash& seed, const blobdata& blob)
{
  crypto::hash h;
  EXPECT_TRUE(rx_slow_hash(seed.data, blob.data(), blob.size(), h.data));
  return h;
}

} // namespace

TEST(pow_hash, cryptonight_variant_by_major_version)
{
  const int expected[] = {0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5};
  for (int v = 1; v <= 11; ++v)
  {
    const block b = sample_block(static_cast<std::uint8_t>(v));
    const blobdata blob = get_block_hashing_blob(b);
    crypto::hash got;
    ASSERT_TRUE(get_block_longhash(nullptr, b, got, 1234, nullptr, 0));
    EXPECT_EQ(got, cn(blob, expected[v], 1234)) << v;
    EXPECT_EQ(get_block_longhash(nullptr, b, 1234, nullptr, 4), got) << v;
  }
  // The variants really differ, so the table above is not vacuous.
  const blobdata blob = get_block_hashing_blob(sample_block(11));
  EXPECT_NE(cn(blob, 0, 1234), cn(blob, 1, 1234));
  EXPECT_NE(cn(blob, 4, 1234), cn(blob, 4, 1235)); // variant 4 and up is keyed by height
}

TEST(pow_hash, heights_around_202612_are_hashed_like_any_other)
{
  for (std::uint8_t v : {1, 10, 16})
    for (std::uint64_t height : {202611, 202612, 202613})
    {
      const block b = sample_block(v);
      const blobdata blob = get_block_hashing_blob(b);
      const crypto::hash expected = v <= 11 ? cn(blob, std::max(int(v), 6) - 6, height) : rx(crypto::hash{}, blob);
      EXPECT_EQ(get_block_longhash(nullptr, b, height, nullptr, 0), expected) << int(v) << " " << height;
    }
  // Two blocks at that height do not share one value.
  EXPECT_NE(get_block_longhash(nullptr, sample_block(10, 1), 202612, nullptr, 0),
            get_block_longhash(nullptr, sample_block(10, 2), 202612, nullptr, 0));
}

TEST(pow_hash, variant_1_needs_43_bytes)
{
  crypto::hash h;
  try
  {
    get_block_longhash(nullptr, blobdata(42, 'a'), h, 10, 7, nullptr, 0);
    FAIL() << "no throw";
  }
  catch (const std::logic_error& e)
  {
    EXPECT_STREQ(e.what(), "Cryptonight variant 1 is undefined for inputs of less than 43 bytes");
  }
  ASSERT_TRUE(get_block_longhash(nullptr, blobdata(43, 'a'), h, 10, 7, nullptr, 0));
  EXPECT_EQ(h, cn(blobdata(43, 'a'), 1, 10));
  // Variant 0 has no such floor.
  ASSERT_TRUE(get_block_longhash(nullptr, blobdata(1, 'a'), h, 10, 6, nullptr, 0));
}

TEST(pow_hash, randomx_without_a_chain_uses_the_zero_seed)
{
  const block b = sample_block(12);
  const blobdata blob = get_block_hashing_blob(b);
  crypto::hash seed;
  seed.data[0] = 1;
  const crypto::hash zero_seeded = rx(crypto::hash{}, blob);
  EXPECT_NE(zero_seeded, rx(seed, blob));
  EXPECT_EQ(get_block_longhash(nullptr, b, 100, &seed, 0), zero_seeded);
  EXPECT_EQ(get_block_longhash(nullptr, b, 100, nullptr, 0), zero_seeded);
  // The alternative-block form always takes the seed it is given.
  crypto::hash alt;
  get_altblock_longhash(b, alt, seed);
  EXPECT_EQ(alt, rx(seed, blob));
  get_altblock_longhash(sample_block(3), alt, seed);
  EXPECT_EQ(alt, rx(seed, get_block_hashing_blob(sample_block(3))));
}

// A result is kept for the very input it was computed for: a change of blob, seed,
// height (for the height-keyed variant) or version is hashed anew, asked the first time
// or again.
TEST(pow_hash, a_kept_result_answers_only_its_own_input)
{
  crypto::hash seed_a, seed_b;
  seed_a.data[0] = 31;
  seed_b.data[0] = 32;
  const blobdata blob = get_block_hashing_blob(sample_block(16, 11));
  const blobdata other = get_block_hashing_blob(sample_block(16, 12));
  const crypto::hash want_a = rx(seed_a, blob), want_b = rx(seed_b, blob), want_other = rx(seed_a, other);
  EXPECT_NE(want_a, want_b);
  crypto::hash h;
  for (int round = 0; round < 2; ++round)
  {
    ASSERT_TRUE(pow_hash_of_blob(blob, h, 7, 16, seed_a));
    EXPECT_EQ(h, want_a) << round;
    ASSERT_TRUE(pow_hash_of_blob(blob, h, 7, 16, seed_b));
    EXPECT_EQ(h, want_b) << round;
    ASSERT_TRUE(pow_hash_of_blob(other, h, 7, 16, seed_a));
    EXPECT_EQ(h, want_other) << round;
  }
  const blobdata cn_blob = get_block_hashing_blob(sample_block(10));
  for (int round = 0; round < 2; ++round)
    for (std::uint64_t height : {500, 501})
    {
      ASSERT_TRUE(pow_hash_of_blob(cn_blob, h, height, 10, crypto::hash{}));
      EXPECT_EQ(h, cn(cn_blob, 4, height)) << round << " " << height;
    }
  ASSERT_TRUE(pow_hash_of_blob(cn_blob, h, 500, 9, crypto::hash{}));
  EXPECT_EQ(h, cn(cn_blob, 3, 500));
  ASSERT_TRUE(pow_hash_of_blob(cn_blob, h, 500, 16, crypto::hash{}));
  EXPECT_EQ(h, rx(crypto::hash{}, cn_blob));
}

// Threads hashing at once, the same inputs and different ones, each get the right value.
TEST(pow_hash, threads_hashing_at_once_get_their_own_results)
{
  crypto::hash seed;
  seed.data[0] = 33;
  std::vector<blobdata> blobs;
  std::vector<crypto::hash> want;
  for (std::uint32_t nonce = 0; nonce < 5; ++nonce)
  {
    blobs.push_back(get_block_hashing_blob(sample_block(16, 100 + nonce)));
    want.push_back(rx(seed, blobs.back()));
  }
  constexpr int THREADS = 4;
  std::vector<std::vector<crypto::hash>> got(THREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 2; ++round)
        for (std::size_t k = 0; k < blobs.size(); ++k)
        {
          crypto::hash h;
          pow_hash_of_blob(blobs[(k + std::size_t(t)) % blobs.size()], h, 9, 16, seed);
          got[t].push_back(h);
        }
      slow_hash_free_state();
    });
  for (std::thread& th : threads)
    th.join();
  for (int t = 0; t < THREADS; ++t)
  {
    ASSERT_EQ(got[t].size(), 2 * blobs.size());
    for (std::size_t n = 0; n < got[t].size(); ++n)
      EXPECT_EQ(got[t][n], want[(n % blobs.size() + std::size_t(t)) % blobs.size()]) << t << " " << n;
  }
}

// Without memory for a RandomX cache the hash cannot be computed: the answer must not be
// a value that could meet a difficulty.
TEST(pow_hash, randomx_without_memory_meets_no_difficulty)
{
#if defined(TAVREL_ADDRESS_SANITIZER_RUNTIME)
  const char* asan = std::getenv("ASAN_OPTIONS");
  ASSERT_TRUE(asan && std::strstr(asan, "max_allocation_size_mb"))
    << "allocations are not capped: run through test_block_construction_rx_no_memory, which sets ASAN_OPTIONS";
#endif
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0)
  {
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (64u << 20);
    rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_AS, &rl) != 0)
      _exit(3);
    // Seeds no cache of this process was made for.
    crypto::hash seed, alt;
    seed.data[0] = 77;
    crypto::hash out;
    std::memset(out.data, 0, sizeof(out.data));
    if (pow_hash_of_blob(blobdata(76, 'b'), out, 5, 16, seed))
      _exit(1);
    const crypto::hash all_ones = [] {
      crypto::hash h;
      std::memset(h.data, 0xff, sizeof(h.data));
      return h;
    }();
    if (out != all_ones)
      _exit(2);
    seed.data[0] = 78;
    get_altblock_longhash(sample_block(16), alt, seed);
    _exit(alt == all_ones ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(genesis, mainnet_block_matches_its_encoding)
{
  block b;
  b.timestamp = 5;
  b.tx_hashes.resize(2);
  ASSERT_TRUE(generate_genesis_block(b, config::GENESIS_TX, config::GENESIS_NONCE));
  EXPECT_EQ(b.major_version, 1);
  EXPECT_EQ(b.minor_version, 0);
  EXPECT_EQ(b.timestamp, 0u);
  EXPECT_EQ(b.prev_id, crypto::hash{});
  EXPECT_EQ(b.nonce, config::GENESIS_NONCE); // difficulty 1 keeps the nonce
  EXPECT_TRUE(b.tx_hashes.empty());
  std::string tx_bytes;
  ASSERT_TRUE(orvik::from_hex::to_string(tx_bytes, config::GENESIS_TX));
  EXPECT_EQ(tx_to_blob(b.miner_tx), tx_bytes);

  // id = Keccak(varint(len) || header || tree root of the one miner tx || varint(1)).
  const auto lines = crypto_test::run_python(R"(
from Cryptodome.Hash import keccak
from ed25519_model import varint
tx, nonce = sys.stdin.readline().split()
k = lambda d: keccak.new(digest_bits=256, data=d).digest()
blob = varint(1) + varint(0) + varint(0) + bytes(32) + int(nonce).to_bytes(4, 'little') + k(bytes.fromhex(tx)) + varint(1)
print(k(varint(len(blob)) + blob).hex())
)", config::GENESIS_TX + " " + std::to_string(config::GENESIS_NONCE) + "\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(crypto_test::hex_of(get_block_hash(b)), lines[0]);
}

TEST(genesis, bad_text_is_refused)
{
  log_capture logs("serialization:TRACE");
  block b;
  for (const std::string& text : {config::GENESIS_TX.substr(1), "0g" + config::GENESIS_TX.substr(2), std::string("013c")})
  {
    logs.clear();
    EXPECT_FALSE(generate_genesis_block(b, text, 1));
    EXPECT_TRUE(logs.has("serialization|ERROR|failed to parse coinbase tx from hard coded blob")) << text;
  }
}
