// The generator tables of the classic range proofs are built once, on the first proof,
// even when two threads start their first proofs together. Its own process, so that
// nothing has built the tables before.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "rct_oracle.h"
#include "ringct/bulletproofs.h"
#include "ringct/bulletproofs_internal.h"

TEST(BulletproofSetup, TwoFirstProofsBuildTheTablesOnce)
{
  log_capture cap("bulletproofs:INFO");
  std::atomic<int> ready{0};
  std::vector<rct::Bulletproof> proofs(2);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i)
  {
    threads.emplace_back([&, i] {
      ++ready;
      while (ready.load() < 2)
      {
      }
      proofs[i] = rct::bulletproof_PROVE(std::uint64_t(1000 + i), rct_test::random_scalar());
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(cap.count("bulletproofs|INFO|Hi_p3/Gi_p3 cache size: 320 kB"), 1u) << cap.text();
  EXPECT_EQ(cap.count("bulletproofs|INFO|Straus cache size: 543 kB"), 1u);
  EXPECT_EQ(cap.count("bulletproofs|INFO|Pippenger cache size: 320 kB"), 1u);
  EXPECT_EQ(cap.count("bulletproofs|INFO|Total cache size: 863kB"), 1u);
  EXPECT_TRUE(rct::bulletproof_VERIFY(proofs));
  // Later calls find the tables built.
  cap.clear();
  rct::bulletproof_internals::init_exponents();
  EXPECT_FALSE(cap.has("cache size"));
}
