// Commitments, the generator tables, the commitment mask and both amount encodings,
// against libsodium, the @noble vectors of tests/data/ringct and the Python model.
#include <gtest/gtest.h>

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "log_capture.h"
#include "rct_oracle.h"
#include "ringct/rctOps.h"
#include "ringct/rct_tables.h"
#include "test_paths.h"

using rct_test::hex;
using rct_test::key_from_hex;
using rct_test::random_scalar;

namespace {

const std::uint64_t MAX_AMOUNT = 18446744073709551615ull;

rct::key sodium_commit(std::uint64_t amount, const rct::key& mask)
{
  const rct::key a = rct::d2h(amount);
  unsigned char xg[32], ah[32];
  const bool has_xg = crypto_scalarmult_ed25519_base_noclamp(xg, mask.bytes) == 0;
  const bool has_ah = crypto_scalarmult_ed25519_noclamp(ah, a.bytes, rct::H.bytes) == 0;
  rct::key out = rct::I;
  if (has_xg && has_ah)
    crypto_core_ed25519_add(out.bytes, xg, ah);
  else if (has_xg)
    std::memcpy(out.bytes, xg, 32);
  else if (has_ah)
    std::memcpy(out.bytes, ah, 32);
  return out;
}

std::vector<std::vector<std::string>> vectors(const std::string& kind)
{
  std::ifstream in(test_paths::test_data() + "/ringct/commitments.txt");
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(in, line);)
  {
    std::istringstream ss(line);
    std::vector<std::string> f;
    for (std::string w; ss >> w;)
      f.push_back(w);
    if (!f.empty() && f[0] == kind)
      rows.emplace_back(f.begin() + 1, f.end());
  }
  return rows;
}

std::string failure_text_commitments(const std::function<void()>& f)
{
  try
  {
    f();
  }
  catch (const std::runtime_error& e)
  {
    return e.what();
  }
  return "";
}

class ringct_commitments : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_GE(sodium_init(), 0); }
};

TEST_F(ringct_commitments, generators)
{
  EXPECT_EQ(hex(rct::H), hex(rct::scalarmult8(rct::cn_fast_hash(rct::G))));
  EXPECT_EQ(hex(rct::H), rct_test::run_model("from rct_model import H_BYTES\nprint(H_BYTES.hex())\n").at(0));
  ASSERT_EQ(1u, vectors("H").size());
  EXPECT_EQ(vectors("H")[0][0], hex(rct::H));
  rct::key H3;
  ge_p3_tobytes(H3.bytes, &ge_p3_H);
  EXPECT_EQ(hex(rct::H), hex(H3));
  EXPECT_EQ(hex(rct::I), hex(rct::scalarmultH(rct::Z)));
  EXPECT_EQ(hex(rct::H), hex(rct::scalarmultH(rct::d2h(1))));
  for (int i = 0; i < 8; ++i)
  {
    const rct::key a = random_scalar();
    rct::key aH;
    ASSERT_EQ(0, crypto_scalarmult_ed25519_noclamp(aH.bytes, a.bytes, rct::H.bytes));
    EXPECT_EQ(hex(aH), hex(rct::scalarmultH(a)));
  }
}

TEST_F(ringct_commitments, powers_of_two_of_h_match_the_model)
{
  const auto lines = rct_test::run_model("from rct_model import h2_table\nfor k in h2_table(): print(k.hex())\n");
  ASSERT_EQ(64u, lines.size());
  rct::key p = rct::H;
  for (int i = 0; i < 64; ++i)
  {
    EXPECT_EQ(lines[i], hex(rct::H2[i])) << i;
    EXPECT_EQ(hex(p), hex(rct::H2[i])) << i;
    p = rct::addKeys(p, p);
  }
}

TEST_F(ringct_commitments, zero_commitment_table_matches_the_model_and_the_computation)
{
  const auto lines =
    rct_test::run_model("from rct_model import zero_rows\nfor a, c in zero_rows(): print(a, c.hex())\n");
  ASSERT_EQ(rct::ZERO_COMMITMENT_ROWS, lines.size());
  ASSERT_EQ(173u, rct::ZERO_COMMITMENT_ROWS);
  for (std::size_t i = 0; i < rct::ZERO_COMMITMENT_ROWS; ++i)
  {
    const rct::zero_commitment& row = rct::zero_commitments[i];
    std::ostringstream want;
    want << row.amount << ' ' << hex(row.commitment);
    EXPECT_EQ(lines[i], want.str()) << i;
    EXPECT_EQ(hex(rct::zeroCommitComputed(row.amount)), hex(row.commitment)) << row.amount;
    EXPECT_EQ(hex(row.commitment), hex(rct::zeroCommit(row.amount))) << row.amount;
    if (i > 0)
    {
      EXPECT_LT(rct::zero_commitments[i - 1].amount, row.amount);
    }
  }
  EXPECT_EQ(hex(rct::G), hex(rct::zeroCommit(0)));
  EXPECT_EQ(10000000000000000000ull, rct::zero_commitments[172].amount);
  EXPECT_EQ(hex(rct::zero_commitments[172].commitment), hex(rct::zeroCommit(10000000000000000000ull)));

  // amounts outside the table are computed, and agree with libsodium and the model
  const std::uint64_t off_table[] = {11, 12345, 10000000000000000001ull, MAX_AMOUNT - 1, MAX_AMOUNT};
  std::string script = "from rct_model import commit\n";
  for (std::uint64_t a : off_table)
    script += "print(commit(1, " + std::to_string(a) + ").hex())\n";
  const auto model = rct_test::run_model(script);
  ASSERT_EQ(5u, model.size());
  for (std::size_t i = 0; i < 5; ++i)
  {
    EXPECT_EQ(model[i], hex(rct::zeroCommit(off_table[i]))) << off_table[i];
    EXPECT_EQ(hex(sodium_commit(off_table[i], rct::I)), hex(rct::zeroCommit(off_table[i])));
  }
}

// Every nibble value at every position of a 64-bit amount picks its own multiple of H:
// the table form agrees with libsodium and with the full multiplication on each.
TEST_F(ringct_commitments, table_form_of_the_zero_commitment_covers_every_nibble)
{
  std::vector<std::uint64_t> amounts = {0, 1, MAX_AMOUNT, 0x0123456789abcdefull, 0xfedcba9876543210ull};
  for (unsigned position = 0; position < 16; ++position)
    for (std::uint64_t nibble = 1; nibble < 16; ++nibble)
      amounts.push_back(nibble << (4 * position));
  for (std::uint64_t a : amounts)
  {
    const std::string got = hex(rct::zero_commit_from_table(a));
    EXPECT_EQ(hex(sodium_commit(a, rct::I)), got) << a;
    EXPECT_EQ(hex(rct::zeroCommitComputed(a)), got) << a;
    EXPECT_EQ(hex(sodium_commit(a, rct::I)), hex(rct::zero_commit_public(a))) << a;
  }
  // round amounts come from the committed table on the public form as well
  for (std::size_t i = 0; i < rct::ZERO_COMMITMENT_ROWS; ++i)
    EXPECT_EQ(hex(rct::zero_commitments[i].commitment), hex(rct::zero_commit_public(rct::zero_commitments[i].amount)))
        << rct::zero_commitments[i].amount;
}

// The public form skips zero digits: amounts with scattered and runs of zero nibbles, and
// random ones, agree with libsodium.
TEST_F(ringct_commitments, public_zero_commitment_agrees_with_libsodium)
{
  std::vector<std::uint64_t> amounts = {0x8000000000000001ull, 0x0f0f0f0f0f0f0f0full, 0xf0f0f0f0f0f0f0f0ull,
                                        0x1000000000000000ull, 0x00000000000000f0ull, 35184372088832ull};
  for (int i = 0; i < 64; ++i)
  {
    std::uint64_t a;
    randombytes_buf(&a, sizeof(a));
    amounts.push_back(a);
    amounts.push_back(a >> (i % 64));
  }
  for (std::uint64_t a : amounts)
    EXPECT_EQ(hex(sodium_commit(a, rct::I)), hex(rct::zero_commit_public(a))) << a;
}

// The batch public form, its encodings sharing one inversion, agrees with libsodium on
// each entry whatever its neighbours: round amounts from the table among computed ones,
// a list of one, and an empty list.
TEST_F(ringct_commitments, batch_public_zero_commitments_agree_with_libsodium)
{
  std::vector<std::uint64_t> amounts = {0, 1, rct::zero_commitments[0].amount, 0x8000000000000001ull, MAX_AMOUNT,
                                        rct::zero_commitments[rct::ZERO_COMMITMENT_ROWS - 1].amount, 17, 17};
  for (int i = 0; i < 40; ++i)
  {
    std::uint64_t a;
    randombytes_buf(&a, sizeof(a));
    amounts.push_back(a >> (i % 64));
  }
  const rct::keyV got = rct::zero_commits_public(amounts);
  ASSERT_EQ(amounts.size(), got.size());
  for (std::size_t i = 0; i < amounts.size(); ++i)
    EXPECT_EQ(hex(sodium_commit(amounts[i], rct::I)), hex(got[i])) << amounts[i];
  const rct::keyV one = rct::zero_commits_public({0x0123456789abcdefull});
  ASSERT_EQ(1u, one.size());
  EXPECT_EQ(hex(sodium_commit(0x0123456789abcdefull, rct::I)), hex(one[0]));
  EXPECT_TRUE(rct::zero_commits_public({}).empty());
}

// Close amounts are made from one another in amount order: runs that climb, fall, repeat
// and straddle a digit carry, given in any order, agree with libsodium and with the
// one-at-a-time form.
TEST_F(ringct_commitments, batch_public_zero_commitments_of_close_amounts_agree_with_libsodium)
{
  std::vector<std::uint64_t> amounts;
  for (std::uint64_t k = 0; k < 24; ++k)
    amounts.push_back(0x7ac91b37ull + 0xe2 * k);
  for (std::uint64_t k = 0; k < 12; ++k)
    amounts.push_back(0x0fffffffffffull - 3 * k);
  for (std::uint64_t k = 0; k < 6; ++k)
    amounts.push_back(0x100000000000ull + k);
  amounts.insert(amounts.end(), {17592186044415ull, 17592186044415ull, 2, 3, ~0ull, ~0ull - 1});
  for (int i = 0; i < 16; ++i)
  {
    std::uint64_t a;
    randombytes_buf(&a, sizeof(a));
    amounts.push_back(a);
    amounts.push_back(a + 1 + (a >> 60));
  }
  for (std::size_t i = amounts.size(); i > 1; --i)
    std::swap(amounts[i - 1], amounts[randombytes_uniform(static_cast<std::uint32_t>(i))]);
  const rct::keyV got = rct::zero_commits_public(amounts);
  ASSERT_EQ(amounts.size(), got.size());
  for (std::size_t i = 0; i < amounts.size(); ++i)
  {
    EXPECT_EQ(hex(sodium_commit(amounts[i], rct::I)), hex(got[i])) << amounts[i];
    EXPECT_EQ(hex(rct::zero_commit_public(amounts[i])), hex(got[i])) << amounts[i];
  }
}

// The committed tables are what their generator writes today.
TEST_F(ringct_commitments, generated_tables_are_current)
{
  const auto lines = rct_test::run_model(
    "import io, runpy, contextlib\n"
    "buf = io.StringIO()\n"
    "with contextlib.redirect_stdout(buf):\n"
    "  runpy.run_path('" + test_paths::source_dir() + "/src/ringct/tools/gen_rct_tables.py', run_name='__main__')\n"
    "want = open('" + test_paths::source_dir() + "/src/ringct/rct_tables.cpp').read()\n"
    "print('same' if buf.getvalue() == want else 'differs')\n");
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ("same", lines[0]);
}

TEST_F(ringct_commitments, commitments_match_noble_and_libsodium)
{
  const auto rows = vectors("genC");
  ASSERT_GE(rows.size(), 40u);
  for (const auto& r : rows)
  {
    const rct::key mask = key_from_hex(r[0]);
    const std::uint64_t amount = std::stoull(r[1]);
    rct::key C;
    rct::genC(C, mask, amount);
    EXPECT_EQ(r[2], hex(C)) << r[0] << " " << r[1];
    EXPECT_EQ(r[2], hex(rct::commit(amount, mask)));
    // the constant-time form gives the bytes of the double multiplication
    rct::key C2;
    rct::addKeys2(C2, mask, rct::d2h(amount), rct::H);
    EXPECT_EQ(r[2], hex(C2));
  }
  for (int i = 0; i < 16; ++i)
  {
    const rct::key x = random_scalar();
    std::uint64_t a;
    randombytes_buf(&a, sizeof(a));
    EXPECT_EQ(hex(sodium_commit(a, x)), hex(rct::commit(a, x)));
    EXPECT_EQ(hex(rct::zeroCommit(a)), hex(rct::commit(a, rct::I)));
    EXPECT_EQ(hex(rct::scalarmultBase(x)), hex(rct::commit(0, x)));
  }
}

TEST_F(ringct_commitments, commitments_add)
{
  for (int i = 0; i < 8; ++i)
  {
    const rct::key x1 = random_scalar(), x2 = random_scalar();
    std::uint64_t a1, a2;
    randombytes_buf(&a1, sizeof(a1));
    randombytes_buf(&a2, sizeof(a2));
    a1 >>= 1;
    a2 >>= 1;
    rct::key x12;
    sc_add(x12.bytes, x1.bytes, x2.bytes);
    EXPECT_EQ(hex(rct::commit(a1 + a2, x12)), hex(rct::addKeys(rct::commit(a1, x1), rct::commit(a2, x2))));
    // what a balance check sums: inputs minus outputs minus fee·H is x·G
    rct::key diff;
    rct::subKeys(diff, rct::commit(a1 + a2, x12), rct::commit(a1, x1));
    rct::subKeys(diff, diff, rct::scalarmultH(rct::d2h(a2)));
    EXPECT_EQ(hex(rct::scalarmultBase(x2)), hex(diff));
  }
}

TEST_F(ringct_commitments, commitment_mask_matches_noble_and_the_model)
{
  const auto rows = vectors("mask");
  ASSERT_EQ(8u, rows.size());
  std::string script = "from rct_model import commitment_mask\n";
  for (const auto& r : rows)
  {
    EXPECT_EQ(r[1], hex(rct::genCommitmentMask(key_from_hex(r[0]))));
    script += "print(commitment_mask(bytes.fromhex('" + r[0] + "')).hex())\n";
  }
  const auto model = rct_test::run_model(script);
  ASSERT_EQ(rows.size(), model.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(model[i], rows[i][1]);
  for (int i = 0; i < 64; ++i)
    EXPECT_EQ(0, sc_check(rct::genCommitmentMask(rct_test::random_bytes()).bytes));
}

TEST_F(ringct_commitments, amount_encodings_match_noble_both_ways)
{
  for (const char* form : {"compact", "full"})
  {
    const bool compact = std::string(form) == "compact";
    const auto rows = vectors(form);
    ASSERT_EQ(8u, rows.size()) << form;
    for (const auto& r : rows)
    {
      const rct::key k = key_from_hex(r[0]);
      rct::ecdhTuple t{key_from_hex(r[1]), key_from_hex(r[2])};
      rct::ecdhEncode(t, k, compact);
      EXPECT_EQ(r[3], hex(t.mask)) << form;
      EXPECT_EQ(r[4], hex(t.amount)) << form;
      rct::ecdhDecode(t, k, compact);
      EXPECT_EQ(compact ? hex(rct::genCommitmentMask(k)) : r[1], hex(t.mask)) << form;
      EXPECT_EQ(r[2], hex(t.amount)) << form;
    }
  }
}

TEST_F(ringct_commitments, amount_encodings_match_the_model_both_ways)
{
  struct row
  {
    bool compact;
    rct::key k, mask, amount;
  };
  std::vector<row> rows;
  for (int i = 0; i < 6; ++i)
  {
    rct::key amount = i < 3 ? rct::d2h(static_cast<std::uint64_t>(i) * 0x0123456789abcdefull + (i == 2 ? 0 : 7))
                            : random_scalar();
    if (i == 1)
      amount = rct::d2h(MAX_AMOUNT);
    rows.push_back({true, random_scalar(), random_scalar(), amount});
    rows.push_back({false, random_scalar(), random_scalar(), amount});
  }
  std::string script = "from rct_model import encode_tuple, decode_tuple\n";
  for (const row& r : rows)
  {
    const std::string args = "bytes.fromhex('" + hex(r.mask) + "'), bytes.fromhex('" + hex(r.amount) +
                             "'), bytes.fromhex('" + hex(r.k) + "'), " + (r.compact ? "True" : "False");
    script += "m, a = encode_tuple(" + args + ")\nprint(m.hex(), a.hex())\n";
    script += "m, a = decode_tuple(" + args + ")\nprint(m.hex(), a.hex())\n";
  }
  const auto model = rct_test::run_model(script);
  ASSERT_EQ(2 * rows.size(), model.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
  {
    const row& r = rows[i];
    rct::ecdhTuple enc{r.mask, r.amount};
    rct::ecdhEncode(enc, r.k, r.compact);
    EXPECT_EQ(model[2 * i], hex(enc.mask) + " " + hex(enc.amount)) << i;
    rct::ecdhTuple dec{r.mask, r.amount};
    rct::ecdhDecode(dec, r.k, r.compact);
    EXPECT_EQ(model[2 * i + 1], hex(dec.mask) + " " + hex(dec.amount)) << i;
    if (r.compact)
    {
      EXPECT_EQ(hex(rct::Z), hex(enc.mask));
      EXPECT_EQ(0, std::memcmp(enc.amount.bytes + 8, r.amount.bytes + 8, 24)) << "bytes 8 to 31 pass through";
    }
  }
}

TEST_F(ringct_commitments, amount_round_trips_and_wrong_keys)
{
  for (int i = 0; i < 8; ++i)
  {
    const rct::key k = random_scalar(), other = random_scalar();
    std::uint64_t a;
    randombytes_buf(&a, sizeof(a));
    const rct::key mask = rct::genCommitmentMask(k);
    const rct::key C = rct::commit(a, mask);

    // compact: whatever mask went in, decoding yields the key's mask
    rct::ecdhTuple t{random_scalar(), rct::d2h(a)};
    rct::ecdhEncode(t, k, true);
    EXPECT_EQ(hex(rct::Z), hex(t.mask));
    rct::ecdhTuple wrong = t;
    rct::ecdhDecode(t, k, true);
    EXPECT_EQ(a, rct::h2d(t.amount));
    EXPECT_EQ(hex(mask), hex(t.mask));
    EXPECT_EQ(hex(C), hex(rct::commit(rct::h2d(t.amount), t.mask)));
    rct::ecdhDecode(wrong, other, true);
    EXPECT_NE(a, rct::h2d(wrong.amount));
    EXPECT_NE(hex(C), hex(rct::commit(rct::h2d(wrong.amount), wrong.mask)));

    // older form: both fields come back as scalars
    const rct::key m2 = random_scalar();
    rct::ecdhTuple f{m2, rct::d2h(a)};
    rct::ecdhEncode(f, k, false);
    EXPECT_NE(hex(m2), hex(f.mask));
    EXPECT_EQ(0, sc_check(f.mask.bytes));
    EXPECT_EQ(0, sc_check(f.amount.bytes));
    rct::ecdhDecode(f, k, false);
    EXPECT_EQ(hex(m2), hex(f.mask));
    EXPECT_EQ(hex(rct::d2h(a)), hex(f.amount));
  }
}

TEST_F(ringct_commitments, commitment_key_pairs)
{
  for (std::uint64_t a : {0ull, 1ull, 123456789ull, 18446744073709551615ull})
  {
    const auto kp = rct::ctskpkGen(a);
    EXPECT_EQ(hex(rct::scalarmultBase(kp.first.dest)), hex(kp.second.dest));
    EXPECT_EQ(hex(rct::commit(a, kp.first.mask)), hex(kp.second.mask));
    EXPECT_EQ(0, sc_check(kp.first.dest.bytes));
    EXPECT_EQ(0, sc_check(kp.first.mask.bytes));
  }
  const rct::key bH = rct::scalarmultH(rct::d2h(77));
  const auto kp = rct::ctskpkGen(bH);
  EXPECT_EQ(hex(rct::commit(77, kp.first.mask)), hex(kp.second.mask));
}

TEST_F(ringct_commitments, random_amounts_below_the_limit)
{
  for (int i = 0; i < 200; ++i)
    EXPECT_EQ(0u, rct::randQvxAmount(1));
  std::set<std::uint64_t> seen;
  for (int i = 0; i < 400; ++i)
  {
    const std::uint64_t v = rct::randQvxAmount(11);
    EXPECT_LT(v, 11u);
    seen.insert(v);
  }
  EXPECT_EQ(11u, seen.size()) << "every value up to the limit is drawn";
  EXPECT_LE(rct::randQvxAmount(MAX_AMOUNT), MAX_AMOUNT - 1);
  // no value lies below 0: refused instead of dividing by zero
  log_capture cap("ringct:ERROR");
  EXPECT_EQ("randQvxAmount: the upper limit must be at least 1", failure_text_commitments([] { rct::randQvxAmount(0); }));
  EXPECT_EQ(1u, cap.count("ringct|ERROR|randQvxAmount: the upper limit must be at least 1"));
}

} // namespace
