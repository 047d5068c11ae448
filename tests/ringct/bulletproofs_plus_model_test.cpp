// The Bulletproof+ generators and transcript seed against the Python model, and the
// model's verification equation on a committed proof made by our prover.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rct_oracle.h"
#include "ringct/bulletproofs_plus.h"
#include "ringct/bulletproofs_plus_internal.h"
#include "ringct/rctOps.h"
#include "test_paths.h"

using namespace rct;
namespace bpp = rct::bulletproof_plus_internals;
using rct_test::hex;

namespace {

const std::string DATA = test_paths::source_dir() + "/tests/data/ringct/";

std::vector<std::string> file_lines(const std::string& path)
{
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);)
    out.push_back(l);
  return out;
}

key encode_p3(const ge_p3& p)
{
  key k;
  ge_p3_tobytes(k.bytes, &p);
  return k;
}

BulletproofPlus read_proof(const std::vector<std::string>& lines)
{
  BulletproofPlus p;
  for (const auto& line : lines)
  {
    std::istringstream ss(line);
    std::string name, value;
    ss >> name >> value;
    const key k = rct_test::key_from_hex(value);
    if (name == "V")
      p.V.push_back(k);
    else if (name == "L")
      p.L.push_back(k);
    else if (name == "R")
      p.R.push_back(k);
    else if (name == "A")
      p.A = k;
    else if (name == "A1")
      p.A1 = k;
    else if (name == "B")
      p.B = k;
    else if (name == "r1")
      p.r1 = k;
    else if (name == "s1")
      p.s1 = k;
    else if (name == "d1")
      p.d1 = k;
  }
  return p;
}

std::vector<std::string> proof_lines(const BulletproofPlus& p)
{
  std::vector<std::string> out;
  out.push_back("V " + hex(p.V[0]));
  out.push_back("A " + hex(p.A));
  out.push_back("A1 " + hex(p.A1));
  out.push_back("B " + hex(p.B));
  out.push_back("r1 " + hex(p.r1));
  out.push_back("s1 " + hex(p.s1));
  out.push_back("d1 " + hex(p.d1));
  for (const auto& k : p.L)
    out.push_back("L " + hex(k));
  for (const auto& k : p.R)
    out.push_back("R " + hex(k));
  return out;
}

std::string model_check(const std::vector<std::string>& lines)
{
  char path[] = "/tmp/bpp_proof_XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0)
    throw std::runtime_error("mkstemp failed");
  ::close(fd);
  {
    std::ofstream out(path);
    for (const auto& l : lines)
      out << l << "\n";
  }
  const auto result = rct_test::run_model("import bpplus_model\nbpplus_model.main(['', 'check', '" +
                                          std::string(path) + "'])\n");
  std::remove(path);
  return result.empty() ? "" : result[0];
}

} // namespace

TEST(BulletproofPlusModel, GeneratorsAndTranscriptSeed)
{
  bpp::init_exponents();
  const auto committed = file_lines(DATA + "bpp_generators.txt");
  // The committed table is what the model writes today.
  EXPECT_EQ(rct_test::run_model("import bpplus_model\nbpplus_model.main(['', 'vectors'])\n"), committed);
  std::size_t gens = 0, exps = 0, seeds = 0;
  for (const auto& line : committed)
  {
    std::istringstream ss(line);
    std::string kind;
    ss >> kind;
    if (kind == "gen")
    {
      std::size_t i;
      std::string g, h;
      ss >> i >> g >> h;
      EXPECT_EQ(hex(encode_p3(bpp::Gi(i))), g) << i;
      EXPECT_EQ(hex(encode_p3(bpp::Hi(i))), h) << i;
      ++gens;
    }
    else if (kind == "exponent")
    {
      std::size_t idx;
      std::string p;
      ss >> idx >> p;
      EXPECT_EQ(hex(bpp::get_exponent(H, idx)), p) << idx;
      ++exps;
    }
    else if (kind == "transcript")
    {
      std::string p;
      ss >> p;
      EXPECT_EQ(hex(bpp::initial_transcript()), p);
      ++seeds;
    }
  }
  EXPECT_EQ(gens, 5u);
  EXPECT_EQ(exps, 5u);
  EXPECT_EQ(seeds, 1u);
  // Hi takes the even derivation indices, Gi the odd ones.
  EXPECT_EQ(hex(bpp::get_exponent(H, 0)), hex(encode_p3(bpp::Hi(0))));
  EXPECT_EQ(hex(bpp::get_exponent(H, 1)), hex(encode_p3(bpp::Gi(0))));
  EXPECT_EQ(hex(bpp::get_exponent(H, 2047)), hex(encode_p3(bpp::Gi(1023))));
}

TEST(BulletproofPlusModel, CommittedProofEquation)
{
  const auto lines = file_lines(DATA + "bpp_proof.txt");
  const BulletproofPlus proof = read_proof(lines);
  ASSERT_EQ(proof.V.size(), 1u);
  ASSERT_EQ(proof.L.size(), 6u);
  EXPECT_TRUE(bulletproof_plus_VERIFY(proof));
  EXPECT_EQ(model_check(lines), "neutral");

  BulletproofPlus tampered = proof;
  tampered.L[2] = rct_test::random_point();
  EXPECT_FALSE(bulletproof_plus_VERIFY(tampered));
  EXPECT_EQ(model_check(proof_lines(tampered)), "not neutral");
}
