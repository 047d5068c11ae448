// The other signers' round-1 key-exchange texts, given to make_multisig, carry their private
// contributions: no copy the shell makes on their way to the engine is left in a freed
// heap block.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "freed_memory_check.h"
#include "multisig/multisig.h"
#include "multisig/multisig_account.h"
#include "ringct/rctOps.h"
#include "zurezudozaza/engine_shell_support.h"

TEST(multisig_text_wipe, round_one_texts_given_to_make_multisig_never_reach_a_freed_block)
{
  shell_test::engine_rig rig;
  rig.w().m_enable_multisig = true;
  // base58 codes every 8 bytes on their own: the 44 characters after the magic are the
  // private contribution alone.
  const std::size_t magic = std::strlen(multisig::MULTISIG_KEX_MSG_V2_MAGIC_1);
  std::vector<std::unique_ptr<multisig::multisig_account>> others;
  std::vector<std::string> args{"2"};
  std::vector<std::string> needles;
  for (int i = 0; i < 2; ++i)
  {
    others.push_back(std::make_unique<multisig::multisig_account>(
      multisig::get_multisig_blinded_secret_key(rct::rct2sk(rct::skGen())),
      multisig::get_multisig_blinded_secret_key(rct::rct2sk(rct::skGen()))));
    args.push_back(others.back()->get_next_kex_round_msg());
    needles.push_back(args.back().substr(magic, 44));
  }
  rig.passwords.push_back("pw");

  bool done = false;
  testing::internal::CaptureStdout();
  const auto r = freed_memory_check::during(needles, [&] { done = rig.backend.make_multisig_main(args, false); });
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(done) << out;
  EXPECT_NE(out.find("Another step is needed"), std::string::npos) << out;
  EXPECT_TRUE(rig.w().multisig());
  EXPECT_GT(r.freed, 0);
  EXPECT_EQ(0, r.holding);
}
