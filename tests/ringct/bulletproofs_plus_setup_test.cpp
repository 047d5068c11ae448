// The Bulletproof+ generator tables are built once, even when two threads start their
// first proofs together. Its own process, so that nothing has built the tables before.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "rct_oracle.h"
#include "ringct/bulletproofs_plus.h"
#include "ringct/bulletproofs_plus_internal.h"

TEST(BulletproofPlusSetup, TwoFirstProofsBuildTheTablesOnce)
{
  ASSERT_EQ(rct::bulletproof_plus_internals::table_builds(), 0u);
  std::atomic<int> ready{0};
  std::vector<rct::BulletproofPlus> proofs(2);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i)
  {
    threads.emplace_back([&, i] {
      ++ready;
      while (ready.load() < 2)
      {
      }
      proofs[i] = rct::bulletproof_plus_PROVE(std::uint64_t(1000 + i), rct_test::random_scalar());
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(rct::bulletproof_plus_internals::table_builds(), 1u);
  EXPECT_TRUE(rct::bulletproof_plus_VERIFY(proofs));
  rct::bulletproof_plus_internals::init_exponents();
  EXPECT_EQ(rct::bulletproof_plus_internals::table_builds(), 1u);
}

// Verification may be the first call too, from several threads at once.
TEST(BulletproofPlusSetup, ConcurrentVerificationAgrees)
{
  const rct::BulletproofPlus good = rct::bulletproof_plus_PROVE(std::uint64_t(7), rct_test::random_scalar());
  rct::BulletproofPlus bad = good;
  bad.r1 = rct_test::random_scalar();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
  {
    threads.emplace_back([&, i] {
      for (int k = 0; k < 3; ++k)
      {
        const bool want = (i + k) % 2 == 0;
        if (rct::bulletproof_plus_VERIFY(want ? good : bad) != want)
          ++wrong;
      }
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(wrong.load(), 0);
}
