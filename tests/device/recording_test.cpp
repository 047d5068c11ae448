// Operations that build on others call them through the device, so a derived device
// (the recording one here, a hardware driver later) sees every step.
#include <gtest/gtest.h>

#include <thread>

#include "oracle.h"
#include "recording_device.hpp"

using namespace device_test;

namespace {

zazorededa::account_keys account_on(hw::device& dev)
{
  zazorededa::account_keys keys;
  crypto::generate_keys(keys.m_account_address.m_spend_public_key, keys.m_spend_secret_key);
  crypto::generate_keys(keys.m_account_address.m_view_public_key, keys.m_view_secret_key);
  keys.set_device(dev);
  return keys;
}

TEST(recording_device, inner_steps_go_through_the_device)
{
  recording_device rec;
  const auto keys = account_on(rec);
  hw::device& dev = keys.get_device();
  ASSERT_EQ(&dev, &rec);

  crypto::hash8 id{};
  ASSERT_TRUE(dev.encrypt_payment_id(id, keys.m_account_address.m_view_public_key, keys.m_spend_secret_key));
  EXPECT_EQ(rec.calls("encrypt_payment_id"), 1u);
  EXPECT_EQ(rec.calls("generate_key_derivation"), 1u);

  rec.reset();
  dev.get_subaddress_spend_public_keys(keys, 0, 0, 5);
  EXPECT_EQ(rec.calls("get_subaddress_secret_key"), 4u); // (0, 0) is the main key, no hash
  rec.reset();
  dev.get_subaddress(keys, {2, 3});
  EXPECT_EQ(rec.calls("get_subaddress_spend_public_key"), 1u);
  EXPECT_EQ(rec.calls("get_subaddress_secret_key"), 1u);
  rec.reset();
  dev.get_subaddress(keys, {0, 0});
  EXPECT_EQ(rec.total(), 1u);

  rec.reset();
  crypto::secret_key tx_key;
  ASSERT_TRUE(dev.open_tx(tx_key));
  EXPECT_EQ(rec.calls("generate_keys"), 1u);

  rec.reset();
  crypto::public_key tx_pub;
  ASSERT_TRUE(dev.secret_key_to_public_key(tx_key, tx_pub));
  zazorededa::tx_destination_entry dst;
  dst.addr = account_on(rec).m_account_address;
  rec.reset();
  std::vector<crypto::public_key> extra_pubs;
  std::vector<rct::key> amount_keys;
  crypto::public_key one_time;
  crypto::view_tag tag;
  ASSERT_TRUE(dev.generate_output_ephemeral_keys(2, keys, tx_pub, tx_key, dst, std::nullopt, 0, false, {}, extra_pubs,
                                                 amount_keys, one_time, true, tag));
  EXPECT_EQ(rec.calls("generate_key_derivation"), 1u);
  EXPECT_EQ(rec.calls("derivation_to_scalar"), 1u);
  EXPECT_EQ(rec.calls("derive_view_tag"), 1u);
  EXPECT_EQ(rec.calls("derive_public_key"), 1u);
  EXPECT_EQ(rec.total(), 5u);
}

// A device built on the software one sees every key of a grouped derivation.
TEST(recording_device, grouped_derivations_go_key_by_key)
{
  recording_device rec;
  EXPECT_EQ(rec.key_derivation_group_size(), 1u);
  crypto::public_key keys[10];
  for (crypto::public_key& k : keys) {
    crypto::secret_key r;
    crypto::generate_keys(k, r);
  }
  crypto::public_key view_pub;
  crypto::secret_key view_sec;
  crypto::generate_keys(view_pub, view_sec);
  crypto::key_derivation d[10];
  bool ok[10];
  rec.generate_key_derivations(keys, 10, view_sec, d, ok);
  EXPECT_EQ(rec.calls("generate_key_derivation"), 10u);
  for (int i = 0; i < 10; ++i) {
    crypto::key_derivation want;
    ASSERT_TRUE(ok[i]);
    ASSERT_TRUE(crypto::generate_key_derivation(keys[i], view_sec, want));
    EXPECT_EQ(d[i], want);
  }
}

TEST(recording_device, counts_are_safe_across_threads)
{
  recording_device rec;
  const auto keys = account_on(rec);
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&] {
      for (std::uint32_t i = 1; i <= 25; ++i)
        keys.get_device().get_subaddress_secret_key(keys.m_view_secret_key, {0, i});
    });
  for (auto& w : workers)
    w.join();
  EXPECT_EQ(rec.calls("get_subaddress_secret_key"), 100u);
}

} // namespace
