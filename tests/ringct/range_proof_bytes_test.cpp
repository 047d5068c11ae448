// Both range provers, drawing from a known generator state, give the committed proof
// bytes: a change to how the generator tables or caches are made must not move a byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/keccak.h"
#include "crypto/random.h"
#include "crypto/random_internal.h"
#include "rct_oracle.h"
#include "ringct/bulletproofs.h"
#include "ringct/bulletproofs_plus.h"
#include "test_paths.h"

using rct_test::hex;

namespace {

const std::string FIXED = test_paths::source_dir() + "/tests/data/ringct/range_proof_bytes.txt";

void set_known_state(std::uint8_t salt)
{
  std::lock_guard<std::mutex> lock(crypto::get_random_lock());
  keccak_state s;
  for (int i = 0; i < 200; ++i)
    s.b[i] = static_cast<std::uint8_t>(i * 13 + salt);
  crypto::detail::random_state() = s;
}

// The real state comes back after the suite, so later draws stay unpredictable.
struct saved_state
{
  keccak_state saved;
  saved_state()
  {
    std::lock_guard<std::mutex> lock(crypto::get_random_lock());
    saved = crypto::detail::random_state();
  }
  ~saved_state()
  {
    std::lock_guard<std::mutex> lock(crypto::get_random_lock());
    crypto::detail::random_state() = saved;
  }
};

struct proof_case
{
  std::vector<std::uint64_t> amounts;
};

// 1, 2 and 3 amounts: the generator sums go through the cached Straus table (1) and the
// cached Pippenger table (2, and 3 padded to 4).
const proof_case cases[] = {{{5}}, {{1000000, 18446744073709551615ull}}, {{0, 7, 123456789}}};

rct::keyV masks_for(std::size_t n, std::uint8_t base)
{
  rct::keyV out(n);
  for (std::size_t i = 0; i < n; ++i)
  {
    out[i] = rct::key{};
    for (int b = 0; b < 31; ++b)
      out[i].bytes[b] = static_cast<unsigned char>(base + 17 * i + 3 * b);
  }
  return out;
}

void put(std::ostringstream& out, const char* name, const rct::key& k) { out << name << " " << hex(k) << "\n"; }
void put(std::ostringstream& out, const char* name, const rct::keyV& v)
{
  for (const auto& k : v)
    put(out, name, k);
}

std::string proofs_text()
{
  std::ostringstream out;
  std::uint8_t salt = 1;
  for (const auto& c : cases)
  {
    out << "plus " << c.amounts.size() << "\n";
    set_known_state(salt++);
    const rct::BulletproofPlus p = rct::bulletproof_plus_PROVE(c.amounts, masks_for(c.amounts.size(), salt));
    put(out, "V", p.V);
    put(out, "A", p.A);
    put(out, "A1", p.A1);
    put(out, "B", p.B);
    put(out, "r1", p.r1);
    put(out, "s1", p.s1);
    put(out, "d1", p.d1);
    put(out, "L", p.L);
    put(out, "R", p.R);
  }
  for (const auto& c : cases)
  {
    out << "classic " << c.amounts.size() << "\n";
    set_known_state(salt++);
    const rct::Bulletproof p = rct::bulletproof_PROVE(c.amounts, masks_for(c.amounts.size(), salt));
    put(out, "V", p.V);
    put(out, "A", p.A);
    put(out, "S", p.S);
    put(out, "T1", p.T1);
    put(out, "T2", p.T2);
    put(out, "taux", p.taux);
    put(out, "mu", p.mu);
    put(out, "L", p.L);
    put(out, "R", p.R);
    put(out, "a", p.a);
    put(out, "b", p.b);
    put(out, "t", p.t);
  }
  return out.str();
}

} // namespace

TEST(RangeProofBytes, KnownDrawsGiveTheCommittedProofs)
{
  std::string made;
  {
    saved_state keep;
    made = proofs_text();
  }
  const std::string actual = test_paths::binary_dir() + "/range_proof_bytes.actual";
  std::ifstream in(FIXED);
  if (!in)
    std::ofstream(actual) << made;
  ASSERT_TRUE(in) << "missing " << FIXED << "; this build's proofs are in " << actual;
  std::stringstream committed;
  committed << in.rdbuf();
  std::string want = committed.str();
  // The file opens with one comment line.
  ASSERT_EQ(want.rfind("# ", 0), 0u);
  want = want.substr(want.find('\n') + 1);
  if (made != want)
  {
    std::ofstream(actual) << made;
    FAIL() << "proof bytes differ from " << FIXED << "; this build's are in " << actual;
  }
}

// The known state is what makes the bytes repeat; the same call twice gives the same text.
TEST(RangeProofBytes, TheTextRepeats)
{
  saved_state keep;
  EXPECT_EQ(proofs_text(), proofs_text());
}
