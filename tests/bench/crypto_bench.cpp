#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/batch_scan.h"
#include "crypto/chacha.h"
#include "crypto/crypto.h"
#include "crypto/fast_scan.h"
#include "crypto/keccak.h"
#include "crypto/keccak_lanes.h"
#include "ratio_reporter_base.h"
#include "ringct/rctOps.h"

namespace {

struct keys
{
  crypto::public_key pub;
  crypto::secret_key sec;
  keys() { crypto::generate_keys(pub, sec); }
};

void bm_generate_key_derivation(benchmark::State& state)
{
  keys a, r;
  crypto::key_derivation d;
  for (auto _ : state)
    benchmark::DoNotOptimize(crypto::generate_key_derivation(r.pub, a.sec, d));
}
BENCHMARK(bm_generate_key_derivation);

void bm_sodium_scalarmult_noclamp(benchmark::State& state)
{
  if (sodium_init() < 0)
    state.SkipWithError("sodium_init");
  keys a, r;
  unsigned char out[32];
  for (auto _ : state)
    benchmark::DoNotOptimize(crypto_scalarmult_ed25519_noclamp(
      out, reinterpret_cast<const unsigned char*>(&a.sec), reinterpret_cast<const unsigned char*>(&r.pub)));
}
BENCHMARK(bm_sodium_scalarmult_noclamp);

void bm_derive_public_key(benchmark::State& state)
{
  keys a, r;
  crypto::key_derivation d;
  crypto::generate_key_derivation(r.pub, a.sec, d);
  crypto::public_key out;
  for (auto _ : state)
    benchmark::DoNotOptimize(crypto::derive_public_key(d, 1, a.pub, out));
}
BENCHMARK(bm_derive_public_key);

void bm_generate_key_image(benchmark::State& state)
{
  keys a;
  crypto::key_image ki;
  for (auto _ : state) {
    crypto::generate_key_image(a.pub, a.sec, ki);
    benchmark::DoNotOptimize(ki);
  }
}
BENCHMARK(bm_generate_key_image);

void bm_check_ring_signature_16(benchmark::State& state)
{
  std::vector<keys> ring_keys(16);
  std::vector<const crypto::public_key*> ring;
  for (auto& k : ring_keys)
    ring.push_back(&k.pub);
  crypto::key_image ki;
  crypto::generate_key_image(ring_keys[3].pub, ring_keys[3].sec, ki);
  crypto::hash h = crypto::cn_fast_hash("bench", 5);
  std::vector<crypto::signature> sig(16);
  crypto::generate_ring_signature(h, ki, ring.data(), 16, ring_keys[3].sec, 3, sig.data());
  for (auto _ : state)
    benchmark::DoNotOptimize(crypto::check_ring_signature(h, ki, ring.data(), 16, sig.data()));
}
BENCHMARK(bm_check_ring_signature_16);

// SHA3-256 through our permutation: the anchor below hashes with the same permutation and
// rate, so matching digests show both sides do the same work on the same bytes.
void sha3_256_with_keccakf(const std::vector<unsigned char>& in, unsigned char out[32])
{
  keccak_state st{};
  std::size_t off = 0;
  for (; in.size() - off >= KECCAK_RATE_256; off += KECCAK_RATE_256) {
    for (std::size_t i = 0; i < KECCAK_RATE_256; ++i)
      st.b[i] ^= in[off + i];
    keccakf(st.w, KECCAK_ROUNDS);
  }
  for (std::size_t i = 0; off + i < in.size(); ++i)
    st.b[i] ^= in[off + i];
  st.b[in.size() - off] ^= 0x06;
  st.b[KECCAK_RATE_256 - 1] ^= 0x80;
  keccakf(st.w, KECCAK_ROUNDS);
  std::memcpy(out, st.b, 32);
}

bool openssl_agrees(const std::vector<unsigned char>& in)
{
  unsigned char ours[32], theirs[32];
  unsigned int len = 0;
  sha3_256_with_keccakf(in, ours);
  EVP_Digest(in.data(), in.size(), theirs, &len, EVP_sha3_256(), nullptr);
  return len == 32 && std::memcmp(ours, theirs, 32) == 0;
}

// args: input length, permutation code (0 the one picked for this CPU, 1 portable)
void bm_cn_fast_hash(benchmark::State& state)
{
  std::vector<unsigned char> data(static_cast<std::size_t>(state.range(0)), 0x5a);
  if (!keccakf_select_code(state.range(1) ? KECCAKF_CODE_PORTABLE : KECCAKF_CODE_BEST)) {
    state.SkipWithError("permutation code not available");
    return;
  }
  if (!openssl_agrees(data))
    state.SkipWithError("permutation differs from OpenSSL's");
  crypto::hash h;
  for (auto _ : state) {
    crypto::cn_fast_hash(data.data(), data.size(), h);
    benchmark::DoNotOptimize(h);
  }
  keccakf_select_code(KECCAKF_CODE_BEST);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(bm_cn_fast_hash)->ArgNames({"bytes", "portable"})->Args({43, 0})->Args({1 << 20, 0})->Args({43, 1})->Args({1 << 20, 1});

// Many messages at once, as a block's transactions are hashed: 64 messages of the given
// length per call; items are messages. args: length, form (keccak_lanes_code: 1 one at a
// time, 2 AVX2, 3 AVX-512).
void bm_keccak256_lanes(benchmark::State& state)
{
  constexpr std::size_t count = 64;
  const std::size_t length = static_cast<std::size_t>(state.range(0));
  if (!keccak_lanes_select_code(static_cast<keccak_lanes_code>(state.range(1)))) {
    state.SkipWithError("form not available on this processor");
    return;
  }
  std::vector<std::vector<uint8_t>> messages(count, std::vector<uint8_t>(length));
  std::vector<const uint8_t*> data;
  std::vector<std::size_t> sizes(count, length);
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t k = 0; k < length; ++k)
      messages[i][k] = static_cast<uint8_t>(i * 31 + k);
    data.push_back(messages[i].data());
  }
  std::vector<uint8_t> digests(32 * count);
  keccak256_lanes(data.data(), sizes.data(), count, digests.data());
  for (std::size_t i = 0; i < count; ++i) {
    crypto::hash one;
    crypto::cn_fast_hash(messages[i].data(), length, one);
    if (std::memcmp(one.data, digests.data() + 32 * i, 32) != 0) {
      state.SkipWithError("digest differs from the one-at-a-time hash");
      break;
    }
  }
  for (auto _ : state) {
    keccak256_lanes(data.data(), sizes.data(), count, digests.data());
    benchmark::DoNotOptimize(digests.data());
  }
  keccak_lanes_select_code(KECCAK_LANES_BEST);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}
BENCHMARK(bm_keccak256_lanes)->ArgNames({"bytes", "form"})->ArgsProduct({{96, 1091}, {1, 2, 3}});

// The same permutation and rate through OpenSSL (SHA3-256 differs only in padding). The
// digest is fetched once, as a program would; an implicit fetch per init costs more than
// hashing 43 bytes.
void bm_openssl_sha3_256(benchmark::State& state)
{
  std::vector<unsigned char> data(static_cast<std::size_t>(state.range(0)), 0x5a);
  unsigned char out[32];
  unsigned int len = 0;
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA3-256", nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!md || !ctx)
    state.SkipWithError("EVP_MD_fetch");
  else if (!openssl_agrees(data))
    state.SkipWithError("permutation differs from OpenSSL's");
  for (auto _ : state) {
    EVP_DigestInit_ex2(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, data.data(), data.size());
    EVP_DigestFinal_ex(ctx, out, &len);
    benchmark::DoNotOptimize(out);
  }
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(bm_openssl_sha3_256)->Arg(43)->Arg(1 << 20);

const crypto::detail::chacha_code chacha_codes[] = {crypto::detail::chacha_code::best,
                                                    crypto::detail::chacha_code::one_block,
                                                    crypto::detail::chacha_code::four_blocks};

// libsodium's crypto_stream_chacha20 is the same cipher (64-bit nonce, 64-bit counter).
bool libsodium_agrees(const std::vector<char>& in, const std::uint8_t key[32], const std::uint8_t iv[8])
{
  std::vector<char> ours(in.size()), theirs(in.size());
  chacha20(in.data(), in.size(), key, iv, ours.data());
  crypto_stream_chacha20_xor(reinterpret_cast<unsigned char*>(theirs.data()),
                             reinterpret_cast<const unsigned char*>(in.data()), in.size(), iv, key);
  return ours == theirs;
}

// args: bytes, rounds (8 or 20), code (0 widest for this CPU, 1 one block, 2 four blocks)
void bm_chacha(benchmark::State& state)
{
  if (sodium_init() < 0)
    state.SkipWithError("sodium_init");
  std::vector<char> buf(static_cast<std::size_t>(state.range(0)), 0x33);
  const std::uint8_t key[32] = {1, 2, 3}, iv[8] = {4, 5};
  if (!crypto::detail::chacha_select_code(chacha_codes[state.range(2)])) {
    state.SkipWithError("code not available");
    return;
  }
  if (!libsodium_agrees(buf, key, iv))
    state.SkipWithError("keystream differs from libsodium's");
  const auto fn = state.range(1) == 8 ? chacha8 : chacha20;
  for (auto _ : state) {
    fn(buf.data(), buf.size(), key, iv, buf.data());
    benchmark::ClobberMemory();
  }
  crypto::detail::chacha_select_code(crypto::detail::chacha_code::best);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(bm_chacha)
  ->ArgNames({"bytes", "rounds", "code"})
  ->Args({64, 20, 0})->Args({1 << 20, 20, 0})->Args({64, 8, 0})->Args({1 << 20, 8, 0})
  ->Args({1 << 20, 20, 1})->Args({1 << 20, 20, 2});

void bm_sodium_chacha20(benchmark::State& state)
{
  if (sodium_init() < 0)
    state.SkipWithError("sodium_init");
  std::vector<char> buf(static_cast<std::size_t>(state.range(0)), 0x33);
  const std::uint8_t key[32] = {1, 2, 3}, iv[8] = {4, 5};
  if (!libsodium_agrees(buf, key, iv))
    state.SkipWithError("keystream differs from libsodium's");
  auto* p = reinterpret_cast<unsigned char*>(buf.data());
  for (auto _ : state) {
    crypto_stream_chacha20_xor(p, p, buf.size(), iv, key);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(bm_sodium_chacha20)->Arg(64)->Arg(1 << 20);

// Ring members as a wallet fetches them: prime-order keys, one in eight with a torsion part.
std::vector<rct::key> subgroup_bench_keys(std::size_t n)
{
  const rct::key torsion = {{0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b,
                             0x76, 0x0d, 0x10, 0x67, 0x0f, 0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39,
                             0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a}};
  std::vector<rct::key> keys(n);
  for (std::size_t i = 0; i < n; ++i)
  {
    keys[i] = rct::pkGen();
    if (i % 8 == 5)
      keys[i] = rct::addKeys(keys[i], torsion);
  }
  return keys;
}

// args: keys, kernel (0 the dispatch's pick, k the k-th kernel of the table). The batched
// check and today's one key at a time by turns, per key; answers compared first.
void bm_subgroup_check(benchmark::State& state)
{
  using clock = std::chrono::steady_clock;
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const std::size_t kernel = static_cast<std::size_t>(state.range(1));
  std::size_t kernels = 0;
  const crypto::batch_scan_kernel* table = crypto::batch_scan_kernels(&kernels);
  if (kernel > kernels || (kernel > 0 && !crypto::use_batch_scan_kernel(&table[kernel - 1])))
  {
    state.SkipWithError("kernel not run here");
    return;
  }
  const std::vector<rct::key> keys = subgroup_bench_keys(n);
  std::vector<std::uint8_t> batched(n), single(n);
  rct::areInMainSubgroup(keys.data(), n, batched.data());
  for (std::size_t i = 0; i < n; ++i)
    single[i] = rct::isInMainSubgroup(keys[i]);
  if (batched != single)
    state.SkipWithError("the batched check differs from the one-at-a-time one");
  clock::duration ours{}, today{};
  for (auto _ : state)
  {
    const auto t0 = clock::now();
    rct::areInMainSubgroup(keys.data(), n, batched.data());
    benchmark::ClobberMemory();
    const auto t1 = clock::now();
    for (std::size_t i = 0; i < n; ++i)
      single[i] = rct::isInMainSubgroup(keys[i]);
    benchmark::ClobberMemory();
    const auto t2 = clock::now();
    ours += t1 - t0;
    today += t2 - t1;
  }
  crypto::use_batch_scan_kernel(nullptr);
  if (batched != single)
    state.SkipWithError("the batched check differs from the one-at-a-time one");
  const double per = static_cast<double>(state.iterations()) * static_cast<double>(n);
  const double ours_ns = std::chrono::duration<double, std::nano>(ours).count() / per;
  const double today_ns = std::chrono::duration<double, std::nano>(today).count() / per;
  state.counters["batched_ns_per_key"] = ours_ns;
  state.counters["one_at_a_time_ns_per_key"] = today_ns;
  state.counters["ratio"] = ours_ns / today_ns;
}
BENCHMARK(bm_subgroup_check)
  ->ArgNames({"keys", "kernel"})
  ->ArgsProduct({{1, 3, 8, 16, 64}, {0}})
  ->ArgsProduct({{16}, {1, 2, 3}});

// Closes with the subgroup check's ratios, the least of the repetitions.
class subgroup_ratio_reporter : public bench_support::ratio_reporter_base
{
public:
  ~subgroup_ratio_reporter() override
  {
    for (const auto& r : m_ratio)
      std::printf("ratio %s (batched / one at a time, per key): %.3f\n", r.first.c_str(), r.second);
  }

private:
  times m_ratio;

  void keep(const Run& r) override
  {
    const auto it = r.counters.find("ratio");
    if (r.run_name.function_name == "bm_subgroup_check" && it != r.counters.end())
      keep_least(m_ratio, r.run_name.args, it->second);
  }
};

} // namespace

int main(int argc, char** argv)
{
  if (sodium_init() < 0)
    return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  {
    subgroup_ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
  }
  benchmark::Shutdown();
  return 0;
}
