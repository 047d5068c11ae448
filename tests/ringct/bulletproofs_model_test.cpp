// A committed single-amount proof made by our prover: both per-proof verification
// equations give the neutral point in the integer model, and not for a copy with a
// changed final scalar. Slow (pure-Python curve arithmetic).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "rct_oracle.h"
#include "ringct/bulletproofs.h"
#include "test_paths.h"

namespace {

const std::string PROOF_FILE = test_paths::test_data() + "/ringct/bp_proof.txt";

rct::Bulletproof read_proof(const std::string& path)
{
  rct::Bulletproof p;
  std::ifstream in(path);
  for (std::string name, h; in >> name >> h;)
  {
    const rct::key k = rct_test::key_from_hex(h);
    if (name == "V")
      p.V.push_back(k);
    else if (name == "L")
      p.L.push_back(k);
    else if (name == "R")
      p.R.push_back(k);
    else if (name == "A")
      p.A = k;
    else if (name == "S")
      p.S = k;
    else if (name == "T1")
      p.T1 = k;
    else if (name == "T2")
      p.T2 = k;
    else if (name == "taux")
      p.taux = k;
    else if (name == "mu")
      p.mu = k;
    else if (name == "a")
      p.a = k;
    else if (name == "b")
      p.b = k;
    else if (name == "t")
      p.t = k;
  }
  return p;
}

std::string model_check(const std::string& path)
{
  const auto lines = rct_test::run_model("import bp_model\nbp_model.main(['bp_model', 'check_proof', '" + path + "'])\n");
  return lines.empty() ? "" : lines[0];
}

} // namespace

TEST(BulletproofModel, CommittedProofSatisfiesBothEquations)
{
  const rct::Bulletproof proof = read_proof(PROOF_FILE);
  ASSERT_EQ(proof.V.size(), 1u);
  ASSERT_EQ(proof.L.size(), 6u);
  EXPECT_TRUE(rct::bulletproof_VERIFY(proof));
  EXPECT_EQ(model_check(PROOF_FILE), "neutral");
}

TEST(BulletproofModel, TamperedCopyDoesNot)
{
  // a is outside the transcript: only the inner-product equation sees the change.
  std::ifstream in(PROOF_FILE);
  std::ostringstream out;
  for (std::string line; std::getline(in, line);)
  {
    if (line.rfind("a ", 0) == 0)
      line = "a " + rct_test::hex(rct_test::random_scalar());
    out << line << "\n";
  }
  char path[] = "/tmp/bp_tampered_XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  std::ofstream(path) << out.str();
  const rct::Bulletproof proof = read_proof(path);
  EXPECT_FALSE(rct::bulletproof_VERIFY(proof));
  EXPECT_EQ(model_check(path), "not neutral");
  std::remove(path);
}
