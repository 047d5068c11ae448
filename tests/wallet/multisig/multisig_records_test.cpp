// Multisig records: their sizes, version and length rules, truncation, and the restore
// blob's checks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "crypto/crypto.h"
#include "serialization/serialization.h"
#include "wallet/multisig/multisig_records.h"
#include "../files/wallet_file_samples.h"

namespace
{
using wallet_file_samples::counting;

template <typename T>
std::string dump_multisig_records(const T& v, bool expect_ok = true)
{
  std::string out;
  EXPECT_EQ(serialization::dump_binary(v, out), expect_ok);
  return out;
}

tools::multisig_sig sample_sig()
{
  tools::multisig_sig s;
  s.rct_signatures.type = rct::rct_type::bulletproof_plus;
  s.rct_signatures.message = counting<rct::key>(1);
  s.rct_signatures.mixRing = {{rct::ctkey{counting<rct::key>(2), counting<rct::key>(3)}}};
  s.rct_signatures.ecdhInfo.resize(1);
  s.rct_signatures.outPk = {rct::ctkey{counting<rct::key>(4), counting<rct::key>(5)}};
  s.rct_signatures.txnFee = 30000;
  rct::BulletproofPlus bp;
  bp.L = {counting<rct::key>(6)};
  bp.R = {counting<rct::key>(7)};
  s.rct_signatures.p.bulletproofs_plus = {bp};
  rct::clsag cl;
  cl.s = {counting<rct::key>(8), counting<rct::key>(9)};
  s.rct_signatures.p.CLSAGs = {cl};
  s.rct_signatures.p.pseudoOuts = {counting<rct::key>(10)};
  s.ignore = {counting<crypto::public_key>(11)};
  s.used_L = {counting<rct::key>(12)};
  s.signing_keys = {counting<crypto::public_key>(13)};
  s.multisig_output.challenges = {counting<rct::key>(14)};
  s.multisig_output.mu_values = {counting<rct::key>(15)};
  s.total_alpha_G = {{counting<rct::key>(16), counting<rct::key>(17)}};
  s.total_alpha_H = {{counting<rct::key>(18)}};
  s.c_0 = {counting<rct::key>(19)};
  s.s = {counting<rct::key>(20)};
  return s;
}

TEST(multisig_records, fixed_sizes)
{
  rct::rctSig empty_sig;
  EXPECT_EQ(dump_multisig_records(empty_sig), std::string(1, '\0') + std::string(32, '\0') + std::string(11, '\0'));

  tools::multisig_info mi;
  mi.m_signer = counting<crypto::public_key>(1);
  EXPECT_EQ(dump_multisig_records(mi).size(), 34u);

  tools::multisig_info full = wallet_file_samples::sample_multisig_info(1);
  const std::string bytes = dump_multisig_records(full);
  ASSERT_EQ(bytes.size(), 32u + 1 + 64 + 1 + 32);
  EXPECT_EQ(bytes.substr(33, 64), dump_multisig_records(full.m_LR).substr(1));

  tools::multisig_sig empty;
  EXPECT_EQ(dump_multisig_records(empty), std::string(1, '\1') + dump_multisig_records(empty_sig) + std::string(9, '\0'));
}

TEST(multisig_records, signing_record_versions)
{
  const std::string bytes = dump_multisig_records(sample_sig());
  ASSERT_EQ(bytes[0], '\1');
  tools::multisig_sig back;
  ASSERT_TRUE(serialization::parse_binary(bytes, back));
  EXPECT_EQ(dump_multisig_records(back), bytes);
  EXPECT_EQ(back.rct_signatures.txnFee, 30000u);

  std::string v0 = bytes;
  v0[0] = 0;
  EXPECT_FALSE(serialization::parse_binary(v0, back));
  std::string v2 = bytes;
  v2[0] = 2;
  ASSERT_TRUE(serialization::parse_binary(v2, back));
  EXPECT_EQ(dump_multisig_records(back), bytes);

  for (std::size_t n = 0; n < bytes.size(); ++n)
  {
    tools::multisig_sig cut;
    EXPECT_FALSE(serialization::parse_binary(bytes.substr(0, n), cut)) << n;
  }
}

TEST(multisig_records, mu_values_follow_challenges)
{
  tools::multisig_sig s;
  s.multisig_output.challenges = {counting<rct::key>(1), counting<rct::key>(2), counting<rct::key>(3)};
  const std::string none = dump_multisig_records(s);
  tools::multisig_sig back;
  EXPECT_TRUE(serialization::parse_binary(none, back));

  s.multisig_output.mu_values = {counting<rct::key>(4), counting<rct::key>(5)};
  dump_multisig_records(s, false);

  // The same shape crafted by hand is refused by the reader.
  rct::multisig_out forged;
  forged.challenges = s.multisig_output.challenges;
  forged.mu_values = {counting<rct::key>(4), counting<rct::key>(5)};
  std::string bytes = dump_multisig_records(forged.challenges);
  bytes += dump_multisig_records(forged.mu_values);
  rct::multisig_out read_back;
  EXPECT_FALSE(serialization::parse_binary(bytes, read_back));
}

TEST(multisig_records, proof_without_rounds_cannot_be_written)
{
  tools::multisig_sig s;
  s.rct_signatures.p.bulletproofs_plus.resize(1);
  dump_multisig_records(s, false);
  s.rct_signatures.p.bulletproofs_plus[0].L = {counting<rct::key>(1)};
  s.rct_signatures.p.bulletproofs_plus[0].R = {counting<rct::key>(1), counting<rct::key>(2)};
  dump_multisig_records(s, false);
}

TEST(multisig_records, repeated_set_key_reads_once)
{
  tools::multisig_sig s;
  std::string bytes = dump_multisig_records(s);
  const std::size_t ignore_at = 1 + 44;
  const std::string key(32, '\x21');
  bytes.replace(ignore_at, 1, std::string("\x02", 1) + key + key);
  tools::multisig_sig back;
  ASSERT_TRUE(serialization::parse_binary(bytes, back));
  EXPECT_EQ(back.ignore.size(), 1u);
}

// A restore blob for M-of-N with this signer's key among the signers.
std::string make_blob(std::uint32_t m, std::uint32_t n, std::uint64_t k, bool foreign_signer = false)
{
  std::string blob(8, '\0');
  for (int i = 0; i < 4; ++i)
  {
    blob[i] = static_cast<char>(m >> (8 * i));
    blob[4 + i] = static_cast<char>(n >> (8 * i));
  }
  crypto::public_key spend_pub, view_pub, wallet_spend;
  crypto::secret_key spend_sec, view_sec, other;
  crypto::generate_keys(spend_pub, spend_sec);
  crypto::generate_keys(view_pub, view_sec);
  crypto::generate_keys(wallet_spend, other);
  auto put = [&](const void* p) { blob.append(static_cast<const char*>(p), 32); };
  put(&spend_sec);
  put(&wallet_spend);
  put(&view_sec);
  put(&view_pub);
  for (std::uint64_t i = 0; i < k; ++i)
    put(&other);
  for (std::uint32_t i = 0; i < n; ++i)
  {
    crypto::public_key signer;
    crypto::secret_key s;
    crypto::generate_keys(signer, s);
    put(i == n / 2 && !foreign_signer ? &spend_pub : &signer);
  }
  return blob;
}

std::string check(const std::string& blob, tools::multisig_restore_data* out = nullptr)
{
  tools::multisig_restore_data d;
  const orvik::wipeable_string w(blob.data(), blob.size());
  const std::string r = tools::read_multisig_restore_blob(w, d);
  if (out)
    *out = d;
  return r;
}

TEST(multisig_records, restore_blob_lengths)
{
  struct size_case
  {
    std::uint32_t m, n;
    std::uint64_t k;
    std::size_t bytes;
  };
  for (const size_case& c : {size_case{1, 1, 1, 200}, size_case{2, 2, 1, 232}, size_case{2, 3, 2, 296},
                             size_case{3, 5, 6, 488}, size_case{16, 16, 1, 680}})
  {
    const std::string blob = make_blob(c.m, c.n, c.k);
    ASSERT_EQ(blob.size(), c.bytes);
    tools::multisig_restore_data d;
    EXPECT_EQ(check(blob, &d), "") << c.m << "-of-" << c.n;
    EXPECT_EQ(d.threshold, c.m);
    EXPECT_EQ(d.multisig_keys.size(), c.k);
    ASSERT_EQ(d.signers.size(), c.n);
    // Signers in blob order.
    EXPECT_EQ(std::memcmp(&d.signers[0], blob.data() + 136 + 32 * c.k, 32), 0);
  }
}

TEST(multisig_records, restore_blob_refusals)
{
  const std::string length = "multisig_data.size() != 8 + 32 * (4 + n_multisig_keys + total)";
  EXPECT_EQ(check(make_blob(1, 1, 1).substr(0, 31)), "multisig_data.size() < 32");
  EXPECT_EQ(check(make_blob(0, 2, 0)), "threshold < 1");
  EXPECT_EQ(check(make_blob(3, 2, 1)), "total < threshold");
  EXPECT_EQ(check(make_blob(17, 17, 1)), "threshold > 16");
  EXPECT_EQ(check(make_blob(2, 3, 1)), length);
  EXPECT_EQ(check(make_blob(2, 3, 2) + "x"), length);
  EXPECT_EQ(check(make_blob(2, 3, 2, true)),
            "std::find(multisig_signers.begin(), multisig_signers.end(), local_signer) == multisig_signers.end()");

  std::string bad_view = make_blob(2, 3, 2);
  bad_view[104] ^= 1;
  EXPECT_EQ(check(bad_view), "view_public_key != calculated_view_public_key");
}

TEST(multisig_records, restore_blob_length_formula_overflow)
{
  const std::string length = "multisig_data.size() != 8 + 32 * (4 + n_multisig_keys + total)";
  struct overflow_case
  {
    std::uint32_t m, n;
  };
  // The share count itself overflows, or it fits and 32 times it does not.
  for (const overflow_case& c : {overflow_case{16, 0xffffffffu}, overflow_case{3, 0xffffffffu}})
  {
    std::string blob = make_blob(c.m, 1, 0);
    for (int i = 0; i < 4; ++i)
      blob[4 + i] = static_cast<char>(c.n >> (8 * i));
    EXPECT_EQ(check(blob), length);
  }
  std::uint64_t k = 0;
  EXPECT_TRUE(tools::multisig_key_share_count(3, 0xffffffffu, k));
  EXPECT_EQ(k, 0xfffffffeull * 0xfffffffdull / 2);
  EXPECT_FALSE(tools::multisig_key_share_count(16, 0xffffffffu, k));
  EXPECT_TRUE(tools::multisig_key_share_count(16, 16, k));
  EXPECT_EQ(k, 1u);
  EXPECT_TRUE(tools::multisig_key_share_count(3, 5, k));
  EXPECT_EQ(k, 6u);
}

// Writes the fuzz seeds: run with --gtest_also_run_disabled_tests and
// TAVREL_SEED_DIR=tests/fuzz/multisig_records_corpus.
TEST(multisig_records, DISABLED_write_fuzz_seeds)
{
  const char* dir = std::getenv("TAVREL_SEED_DIR");
  ASSERT_NE(dir, nullptr);
  const std::vector<tools::multisig_info> infos = {wallet_file_samples::sample_multisig_info(1),
                                                   wallet_file_samples::sample_multisig_info(9)};
  const std::vector<tools::multisig_sig> sigs = {sample_sig()};
  const std::pair<const char*, std::string> seeds[] = {{"infos", std::string(1, '\0') + dump_multisig_records(infos)},
                                                       {"sigs", std::string(1, '\1') + dump_multisig_records(sigs)},
                                                       {"blob_1_of_1", std::string(1, '\2') + make_blob(1, 1, 1)},
                                                       {"blob_3_of_5", std::string(1, '\2') + make_blob(3, 5, 6)}};
  for (const auto& s : seeds)
    std::ofstream(std::string(dir) + "/" + s.first, std::ios::binary) << s.second;
}
} // namespace
