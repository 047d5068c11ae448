// Writing and reading the account's key record leaves no copy of the secret keys in
// freed heap blocks: every block freed meanwhile is read for their bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "freed_memory_check.h"
#include "wallet/files/keys_file.h"
#include "zazorededa_basic/account.h"

namespace {

std::string bytes_of(const crypto::secret_key& k)
{
  return std::string(reinterpret_cast<const char*>(&k), sizeof(k));
}

struct keyed_account
{
  zazorededa::account_base account;
  std::vector<std::string> needles;
  keyed_account()
  {
    account.generate();
    zazorededa::account_keys& keys = account.get_keys_mut();
    crypto::secret_key multisig_a, multisig_b;
    crypto::public_key unused;
    crypto::generate_keys(unused, multisig_a);
    crypto::generate_keys(unused, multisig_b);
    keys.m_multisig_keys = {multisig_a, multisig_b};
    for (const crypto::secret_key* k : {&keys.m_spend_secret_key, &keys.m_view_secret_key, &multisig_a, &multisig_b})
      needles.push_back(bytes_of(*k));
  }
};

TEST(keys_record_wipe, writing_and_reading_free_no_secret_key)
{
  keyed_account source;
  std::string record;
  const auto written = freed_memory_check::during(source.needles, [&] {
    ASSERT_TRUE(tools::store_account_record(source.account, record));
  });
  EXPECT_GT(written.freed, 0);
  EXPECT_EQ(0, written.holding);

  zazorededa::account_base loaded;
  const auto read = freed_memory_check::during(source.needles, [&] {
    ASSERT_TRUE(tools::load_account_record(loaded, record));
  });
  EXPECT_GT(read.freed, 0);
  EXPECT_EQ(0, read.holding);
  EXPECT_EQ(bytes_of(source.account.get_keys().m_spend_secret_key), bytes_of(loaded.get_keys().m_spend_secret_key));
  ASSERT_EQ(2u, loaded.get_keys().m_multisig_keys.size());
  EXPECT_EQ(source.needles[3], bytes_of(loaded.get_keys().m_multisig_keys[1]));

  // The check sees a record that is freed as it is: the record text itself holds the keys.
  const auto plain = freed_memory_check::during(source.needles, [&] { std::string().swap(record); });
  EXPECT_GT(plain.holding, 0);
}

} // namespace
