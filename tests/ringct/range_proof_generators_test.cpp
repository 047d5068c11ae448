// The committed generator tables of both range proofs: every entry is the point the
// derivation gives, the file is what its script writes from the models, and a malformed
// entry is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rct_oracle.h"
#include "ringct/bulletproofs_internal.h"
#include "ringct/bulletproofs_plus_internal.h"
#include "ringct/range_proof_generators.h"
#include "test_paths.h"

using rct_test::hex;

namespace {

std::string encoded(const ge_p3& p)
{
  rct::key k;
  ge_p3_tobytes(k.bytes, &p);
  return hex(k);
}

template <class Set>
void expect_same_points(const Set& loaded, const Set& derived, const char* which)
{
  ASSERT_EQ(loaded.Hi.size(), 1024u);
  ASSERT_EQ(loaded.Gi.size(), 1024u);
  ASSERT_EQ(derived.Hi.size(), 1024u);
  for (std::size_t i = 0; i < loaded.Hi.size(); ++i)
  {
    ASSERT_EQ(encoded(loaded.Hi[i]), encoded(derived.Hi[i])) << which << " Hi " << i;
    ASSERT_EQ(encoded(loaded.Gi[i]), encoded(derived.Gi[i])) << which << " Gi " << i;
  }
  ASSERT_EQ(loaded.pippenger->size, derived.pippenger->size);
}

} // namespace

TEST(RangeProofGenerators, BulletproofPlusEntriesAreTheDerivedPoints)
{
  namespace bpp = rct::bulletproof_plus_internals;
  expect_same_points(bpp::make_generator_set(false), bpp::make_generator_set(true), "plus");
  // What the prover runs on is the loaded table.
  bpp::init_exponents();
  EXPECT_EQ(encoded(bpp::Hi(0)), hex(bpp::get_exponent(rct::H, 0)));
  EXPECT_EQ(encoded(bpp::Gi(1023)), hex(bpp::get_exponent(rct::H, 2047)));
}

TEST(RangeProofGenerators, ClassicEntriesAreTheDerivedPoints)
{
  namespace bpi = rct::bulletproof_internals;
  expect_same_points(bpi::make_generator_set(false), bpi::make_generator_set(true), "classic");
  bpi::init_exponents();
  EXPECT_EQ(encoded(bpi::Hi(0)), hex(bpi::get_exponent(rct::H, 0)));
  EXPECT_EQ(encoded(bpi::Gi(1023)), hex(bpi::get_exponent(rct::H, 2047)));
}

// The loaded point is in the form the curve code expects: Z = 1 and T = XY, so sums built on
// it agree with sums built on the decoded encoding.
TEST(RangeProofGenerators, LoadedPointsAddLikeDecodedOnes)
{
  for (std::size_t idx : {0u, 1u, 777u, 2047u})
  {
    ge_p3 loaded, decoded;
    ASSERT_TRUE(rct::load_generator(rct::bulletproof_plus_generator_text[idx], loaded));
    const rct::key enc = rct::bulletproof_plus_internals::get_exponent(rct::H, idx);
    ASSERT_EQ(ge_frombytes_vartime(&decoded, enc.bytes), 0);
    ge_cached c;
    ge_p1p1 sum;
    ge_p3 a, b;
    ge_p3_to_cached(&c, &decoded);
    ge_add(&sum, &loaded, &c);
    ge_p1p1_to_p3(&a, &sum);
    ge_p3_to_cached(&c, &loaded);
    ge_add(&sum, &decoded, &c);
    ge_p1p1_to_p3(&b, &sum);
    EXPECT_EQ(encoded(a), encoded(b)) << idx;
    ge_p1p1 twice;
    ge_p3_dbl(&twice, &decoded);
    ge_p3 t;
    ge_p1p1_to_p3(&t, &twice);
    EXPECT_EQ(encoded(a), encoded(t)) << idx;
  }
}

TEST(RangeProofGenerators, MalformedEntriesAreRefused)
{
  const char(&good)[rct::GENERATOR_TEXT_CHARS] = rct::bulletproof_plus_generator_text[5];
  ge_p3 p;
  ASSERT_TRUE(rct::load_generator(good, p));
  struct edit
  {
    std::size_t at;
    char c;
  };
  // A non-hex digit, an upper-case digit, a set top bit of x and of y, a longer entry.
  const edit edits[] = {{0, 'g'}, {17, 'A'}, {62, '8'}, {126, 'f'}, {128, '0'}};
  for (const edit& e : edits)
  {
    char bad[rct::GENERATOR_TEXT_CHARS];
    std::memcpy(bad, good, sizeof(bad));
    bad[e.at] = e.c;
    EXPECT_FALSE(rct::load_generator(bad, p)) << e.at << " " << e.c;
  }
}

// The committed file is what the script writes from the models today.
TEST(RangeProofGenerators, TableFileIsWhatTheScriptWrites)
{
  const auto lines = rct_test::run_model(
    "import io, os, runpy, contextlib\n"
    "os.chdir('" + test_paths::source_dir() + "/src/ringct/tools')\n"
    "buf = io.StringIO()\n"
    "with contextlib.redirect_stdout(buf):\n"
    "  runpy.run_path('gen_generator_tables.py', run_name='__main__')\n"
    "want = open('../range_proof_generator_tables.cpp').read()\n"
    "print('same' if buf.getvalue() == want else 'differs')\n");
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ("same", lines[0]);
}
