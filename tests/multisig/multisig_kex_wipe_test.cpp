// A signer's round-1 key-exchange text carries its blinded private view-key contribution:
// read for in every heap block freed while the exchange starts, fails or is dropped.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "freed_memory_check.h"
#include "multisig/multisig.h"
#include "multisig/multisig_account.h"
#include "ringct/rctOps.h"

using multisig::multisig_account;
using multisig::multisig_kex_msg;

namespace {

crypto::secret_key blinded_fresh_secret()
{
  return multisig::get_multisig_blinded_secret_key(rct::rct2sk(rct::skGen()));
}

// n accounts, their round-1 texts, the signers they name, and the messages the first
// account receives from the others; everything made before any inspection starts.
struct kex_start
{
  std::vector<std::unique_ptr<multisig_account>> accounts;
  std::vector<std::string> texts;
  std::vector<crypto::public_key> signers;
  std::vector<multisig_kex_msg> to_first;

  explicit kex_start(std::size_t n)
  {
    for (std::size_t i = 0; i < n; ++i)
    {
      accounts.push_back(std::make_unique<multisig_account>(blinded_fresh_secret(), blinded_fresh_secret()));
      texts.push_back(accounts.back()->get_next_kex_round_msg());
      signers.push_back(multisig_kex_msg(texts.back()).get_signing_pubkey());
    }
    for (std::size_t i = 1; i < n; ++i)
      to_first.emplace_back(texts[i]);
  }
};

} // namespace

TEST(multisig_kex_wipe, the_round_one_text_never_reaches_a_freed_block)
{
  struct start_case
  {
    const char* what;
    std::uint32_t n, m;
    bool refused;
  };
  const start_case cases[] = {
    {"2 of 2, done in one round", 2, 2, false},
    {"2 of 3, more rounds to go", 3, 2, false},
    {"3 of 4", 4, 3, false},
    {"refused: a round-1 message missing", 3, 2, true},
  };
  for (const start_case& c : cases)
  {
    SCOPED_TRACE(c.what);
    kex_start s(c.n);
    if (c.refused)
      s.to_first.pop_back();
    const std::vector<std::string> needles{s.texts[0]};
    multisig_account& first = *s.accounts[0];
    std::string error;
    const auto r = freed_memory_check::during(needles, [&] {
      try
      {
        first.initialize_kex(c.m, s.signers, s.to_first);
      }
      catch (const std::runtime_error& e)
      {
        error = e.what();
      }
    });
    EXPECT_GT(r.freed, 0);
    EXPECT_EQ(r.holding, 0);
    if (c.refused)
    {
      EXPECT_NE(error, "");
      EXPECT_EQ(first.get_kex_rounds_complete(), 0u);
      EXPECT_EQ(first.get_next_kex_round_msg(), s.texts[0]);
    }
    else
    {
      EXPECT_EQ(error, "");
      EXPECT_EQ(first.get_kex_rounds_complete(), 1u);
      EXPECT_NE(first.get_next_kex_round_msg(), s.texts[0]);
    }
  }
}

TEST(multisig_kex_wipe, a_dropped_account_leaves_no_round_one_text)
{
  kex_start s(2);
  const std::vector<std::string> needles{s.texts[0]};
  const auto r = freed_memory_check::during(needles, [&] { s.accounts[0].reset(); });
  EXPECT_GT(r.freed, 0);
  EXPECT_EQ(r.holding, 0);
  // The inspection sees a plain copy of the same text.
  const auto plain = freed_memory_check::during(needles, [&] { std::string copy = s.texts[0]; });
  EXPECT_EQ(plain.holding, 1);
}

// base58 codes every 8 bytes on their own, so the first 44 characters after the magic are
// the private contribution alone, the same in every text that carries it.
TEST(multisig_kex_wipe, the_private_part_of_a_round_one_text_never_reaches_a_freed_block)
{
  const crypto::secret_key signing = blinded_fresh_secret();
  const crypto::secret_key contribution = blinded_fresh_secret();
  const std::string text = multisig_kex_msg(1, signing, {}, contribution).get_msg();
  const std::size_t magic = std::strlen(multisig::MULTISIG_KEX_MSG_V2_MAGIC_1);
  const std::vector<std::string> needles{text.substr(magic, 44)};
  std::size_t written = 0;
  std::uint32_t read_round = 0;
  const auto writing = freed_memory_check::during(needles, [&] {
    written = multisig_kex_msg(1, signing, {}, contribution).get_msg().size();
  });
  EXPECT_EQ(text.size(), written);
  EXPECT_GT(writing.freed, 0);
  EXPECT_EQ(writing.holding, 0);
  const auto reading = freed_memory_check::during(needles, [&] { read_round = multisig_kex_msg(text).get_round(); });
  EXPECT_EQ(1u, read_round);
  EXPECT_GT(reading.freed, 0);
  EXPECT_EQ(reading.holding, 0);
  // The inspection sees a plain copy of the text's payload.
  const auto plain = freed_memory_check::during(needles, [&] { std::string copy = text.substr(magic); });
  EXPECT_EQ(plain.holding, 1);
}
