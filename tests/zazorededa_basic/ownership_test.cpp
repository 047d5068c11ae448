#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "crypto/crypto.h"
#include "device/device_default.hpp"
#include "zazorededa_basic/key_image_room.h"
#include "zazorededa_basic/ownership.h"
#include "zazorededa_basic/tx_extra.h"

namespace {

using namespace zazorededa;

// Counts the expensive step so tests can see the view tag short-circuit it.
class counting_device : public hw::core::device_default
{
public:
  int subaddress_derivations = 0;
  bool derive_subaddress_public_key(const crypto::public_key& pub, const crypto::key_derivation& derivation,
                                    std::size_t output_index, crypto::public_key& derived_pub) override
  {
    ++subaddress_derivations;
    return device_default::derive_subaddress_public_key(pub, derivation, output_index, derived_pub);
  }
};

struct wallet
{
  account_keys keys;
  subaddress_table table;
  wallet()
  {
    crypto::generate_keys(keys.m_account_address.m_spend_public_key, keys.m_spend_secret_key);
    crypto::generate_keys(keys.m_account_address.m_view_public_key, keys.m_view_secret_key);
    for (const subaddress_index& i : {subaddress_index{0, 0}, subaddress_index{0, 1}, subaddress_index{1, 3}})
      table[keys.get_device().get_subaddress_spend_public_key(keys, i)] = i;
  }
  account_public_address address(const subaddress_index& i) { return keys.get_device().get_subaddress(keys, i); }
};

// Sender side: one-time key and view tag for an output at index i under shared secret r·view.
tx_out pay(const account_public_address& to, const crypto::secret_key& r, std::size_t i, std::uint64_t amount)
{
  crypto::key_derivation d;
  EXPECT_TRUE(crypto::generate_key_derivation(to.m_view_public_key, r, d));
  crypto::public_key p;
  EXPECT_TRUE(crypto::derive_public_key(d, i, to.m_spend_public_key, p));
  crypto::view_tag tag;
  crypto::derive_view_tag(d, i, tag);
  tx_out out;
  set_tx_out(amount, p, true, tag, out);
  return out;
}

crypto::public_key not_a_point_ownership()
{
  crypto::public_key k{};
  for (int y = 2; y < 256; ++y)
  {
    k.data[0] = static_cast<char>(y);
    if (!crypto::check_key(k))
      return k;
  }
  ADD_FAILURE() << "no invalid encoding found";
  return k;
}

struct paid_tx
{
  transaction tx;
  crypto::public_key main_pub;
  std::vector<crypto::public_key> additional;
};

// Whether the view tag of out equals the one our wallet derives from tx key r at index i.
bool tag_matches(wallet& w, const crypto::secret_key& r, std::size_t i, const tx_out& out)
{
  crypto::key_derivation d;
  EXPECT_TRUE(crypto::generate_key_derivation(w.keys.m_account_address.m_view_public_key, r, d));
  crypto::view_tag tag;
  crypto::derive_view_tag(d, i, tag);
  const auto got = get_output_view_tag(out);
  return got && std::memcmp(&*got, &tag, sizeof(tag)) == 0;
}

// Outputs: 0 main address, 1 subaddress (0,1), 2 foreign, 3 subaddress (1,3).
paid_tx build(wallet& w, const account_public_address& foreign)
{
  paid_tx p;
  crypto::secret_key r;
  crypto::generate_keys(p.main_pub, r);
  const account_public_address dest[] = {w.address({0, 0}), w.address({0, 1}), foreign, w.address({1, 3})};
  for (std::size_t i = 0; i < 4; ++i)
  {
    crypto::secret_key ri;
    crypto::public_key ri_pub;
    crypto::generate_keys(ri_pub, ri);
    if (i == 1 || i == 3)
    {
      // Subaddress outputs use r_i·D_i as their key and r_i·C_i as the shared secret.
      crypto::key_derivation unused;
      (void)unused;
      crypto::public_key Ri;
      EXPECT_TRUE(w.keys.get_device().scalarmultKey(reinterpret_cast<rct::key&>(Ri),
                                                    reinterpret_cast<const rct::key&>(dest[i].m_spend_public_key),
                                                    reinterpret_cast<const rct::key&>(ri)));
      p.additional.push_back(Ri);
      p.tx.vout.push_back(pay(dest[i], ri, i, 100 + i));
    }
    else if (i == 2)
    {
      // The foreign output must not share a view tag with either of our derivations by
      // chance (2 in 256), or the scan rightly goes on to derive its key.
      // Some tests pay the wallet itself here; then the tags match by design.
      const bool foreign_wallet = std::memcmp(&foreign.m_view_public_key, &w.keys.m_account_address.m_view_public_key,
                                              sizeof(crypto::public_key)) != 0;
      tx_out out = pay(dest[i], ri, i, 100 + i);
      while (foreign_wallet && (tag_matches(w, r, i, out) || tag_matches(w, ri, i, out)))
      {
        crypto::generate_keys(ri_pub, ri);
        out = pay(dest[i], ri, i, 100 + i);
      }
      p.additional.push_back(ri_pub);
      p.tx.vout.push_back(out);
    }
    else
    {
      p.additional.push_back(ri_pub);
      p.tx.vout.push_back(pay(dest[i], r, i, 100 + i));
    }
  }
  add_tx_pub_key_to_extra(p.tx, p.main_pub);
  add_additional_tx_pub_keys_to_extra(p.tx.extra, p.additional);
  return p;
}

TEST(ownership, finds_main_and_subaddress_outputs)
{
  wallet w;
  wallet other;
  paid_tx p = build(w, other.address({0, 0}));
  counting_device dev;

  crypto::key_derivation main_d;
  ASSERT_TRUE(dev.generate_key_derivation(get_tx_pub_key_from_extra(p.tx), w.keys.m_view_secret_key, main_d));
  std::vector<crypto::key_derivation> extra_d;
  for (const auto& k : get_additional_tx_pub_keys_from_extra(p.tx))
  {
    extra_d.emplace_back();
    ASSERT_TRUE(dev.generate_key_derivation(k, w.keys.m_view_secret_key, extra_d.back()));
  }
  const std::optional<subaddress_index> expected[] = {subaddress_index{0, 0}, subaddress_index{0, 1}, std::nullopt,
                                                      subaddress_index{1, 3}};
  for (std::size_t i = 0; i < 4; ++i)
  {
    crypto::public_key key;
    ASSERT_TRUE(get_output_public_key(p.tx.vout[i], key));
    dev.subaddress_derivations = 0;
    const auto got = is_out_to_acc_precomp(w.table, key, main_d, extra_d, i, dev, get_output_view_tag(p.tx.vout[i]));
    ASSERT_EQ(got.has_value(), expected[i].has_value()) << i;
    if (got)
      EXPECT_EQ(got->index, *expected[i]) << i;
    else
      EXPECT_EQ(dev.subaddress_derivations, 0) << "a foreign output should stop at the view tag";
  }

  std::vector<std::size_t> mine;
  std::uint64_t amount = 0;
  ASSERT_TRUE(lookup_acc_outs(w.keys, p.tx, mine, amount));
  EXPECT_EQ(mine, (std::vector<std::size_t>{0}));  // only the main address, by design
  EXPECT_EQ(amount, 100u);
}

TEST(ownership, key_images_are_x_times_hp_of_p)
{
  wallet w;
  wallet other;
  paid_tx p = build(w, other.address({0, 0}));
  hw::core::device_default dev;
  for (std::size_t i : {0u, 1u, 3u})
  {
    crypto::public_key key;
    ASSERT_TRUE(get_output_public_key(p.tx.vout[i], key));
    keypair eph;
    crypto::key_image ki;
    ASSERT_TRUE(generate_key_image_helper(w.keys, w.table, key, p.main_pub, p.additional, i, eph, ki, dev)) << i;
    EXPECT_EQ(eph.pub, key);
    crypto::public_key check;
    ASSERT_TRUE(crypto::secret_key_to_public_key(eph.sec, check));
    EXPECT_EQ(check, key);
    crypto::key_image expect;
    crypto::generate_key_image(key, eph.sec, expect);
    EXPECT_EQ(ki, expect);
  }
  crypto::public_key foreign;
  get_output_public_key(p.tx.vout[2], foreign);
  keypair eph;
  crypto::key_image ki;
  EXPECT_FALSE(generate_key_image_helper(w.keys, w.table, foreign, p.main_pub, p.additional, 2, eph, ki, dev));
}

// Output i of p, which the wallet owns: its key and what matched it.
struct owned_output
{
  crypto::public_key key;
  subaddress_receive_info received;
};

owned_output owned_output_of(wallet& w, const paid_tx& p, std::size_t i, hw::device& dev)
{
  crypto::key_derivation main_d;
  EXPECT_TRUE(dev.generate_key_derivation(p.main_pub, w.keys.m_view_secret_key, main_d));
  std::vector<crypto::key_derivation> extra_d(p.additional.size());
  for (std::size_t k = 0; k < p.additional.size(); ++k)
    EXPECT_TRUE(dev.generate_key_derivation(p.additional[k], w.keys.m_view_secret_key, extra_d[k]));
  owned_output o{};
  EXPECT_TRUE(get_output_public_key(p.tx.vout[i], o.key));
  const auto received = is_out_to_acc_precomp(w.table, o.key, main_d, extra_d, i, dev, std::nullopt);
  EXPECT_TRUE(received.has_value()) << i;
  if (received)
    o.received = *received;
  return o;
}

// One room reused for several outputs gives what the helper gives with its own, is wiped
// after every call and refuses what the helper refuses.
TEST(ownership, key_image_room_matches_the_helper)
{
  wallet w;
  wallet other;
  paid_tx p = build(w, other.address({0, 0}));
  hw::core::device_default dev;
  key_image_room room;
  const auto room_is_clear = [&room]() {
    static const unsigned char zero[sizeof(key_image_room)] = {};
    return std::memcmp(&room, zero, sizeof(room)) == 0;
  };
  for (std::size_t i : {0u, 1u, 3u})
  {
    const owned_output o = owned_output_of(w, p, i, dev);
    const crypto::public_key& key = o.key;
    const crypto::key_derivation& d = o.received.derivation;
    keypair want_eph, got_eph;
    crypto::key_image want_ki, got_ki;
    ASSERT_TRUE(generate_key_image_helper_precomp(w.keys, key, d, i, o.received.index, want_eph, want_ki, dev)) << i;
    ASSERT_TRUE(generate_key_image_in_room(w.keys, key, d, i, o.received.index, got_eph, got_ki, dev, room)) << i;
    EXPECT_EQ(got_eph.pub, key) << i;
    EXPECT_EQ(got_eph.pub, want_eph.pub) << i;
    EXPECT_EQ(0, std::memcmp(&got_eph.sec, &want_eph.sec, sizeof(got_eph.sec))) << i;
    EXPECT_EQ(got_ki, want_ki) << i;
    EXPECT_TRUE(room_is_clear()) << i;
    // Under another subaddress index the derived key is not the output's.
    keypair eph;
    crypto::key_image ki;
    EXPECT_FALSE(generate_key_image_in_room(w.keys, key, d, i, subaddress_index{2, 7}, eph, ki, dev, room)) << i;
    EXPECT_TRUE(room_is_clear()) << i;
  }
}

// Takes the device interface's own pairing, one secret at a time, in place of the software
// device's joint one.
class pair_by_pair_device : public hw::core::device_default
{
public:
  void public_keys_and_key_images(const crypto::secret_key* secs, const crypto::public_key* out_keys,
                                  std::size_t count, crypto::public_key* pubs, crypto::key_image* images,
                                  bool* ok) override
  {
    hw::device::public_keys_and_key_images(secs, out_keys, count, pubs, images, ok);
  }
};

// With the output's scalar handed in, and on either pairing, the room gives what the helper
// gives and refuses what it refuses, leaving the image alone.
TEST(ownership, key_image_room_with_the_output_scalar)
{
  wallet w;
  wallet other;
  paid_tx p = build(w, other.address({0, 0}));
  hw::core::device_default dev;
  pair_by_pair_device pair_dev;
  key_image_room room;
  for (std::size_t i : {0u, 1u, 3u})
  {
    const owned_output o = owned_output_of(w, p, i, dev);
    const crypto::public_key& key = o.key;
    const crypto::key_derivation& d = o.received.derivation;
    keypair want_eph;
    crypto::key_image want_ki;
    ASSERT_TRUE(generate_key_image_helper_precomp(w.keys, key, d, i, o.received.index, want_eph, want_ki, dev)) << i;
    crypto::key_image expect;
    crypto::generate_key_image(key, want_eph.sec, expect);
    EXPECT_EQ(want_ki, expect) << i;
    crypto::secret_key scalar;
    ASSERT_TRUE(dev.derivation_to_scalar(d, i, scalar));
    for (hw::device* device : {static_cast<hw::device*>(&dev), static_cast<hw::device*>(&pair_dev)})
    {
      keypair got_eph;
      crypto::key_image got_ki;
      ASSERT_TRUE(generate_key_image_in_room(w.keys, key, d, i, o.received.index, got_eph, got_ki, *device, room, &scalar))
        << i;
      EXPECT_EQ(got_eph.pub, key) << i;
      EXPECT_EQ(0, std::memcmp(&got_eph.sec, &want_eph.sec, sizeof(got_eph.sec))) << i;
      EXPECT_EQ(got_ki, want_ki) << i;
      keypair eph;
      crypto::key_image ki;
      std::memset(&ki, 0x5a, sizeof(ki));
      const crypto::key_image untouched = ki;
      EXPECT_FALSE(generate_key_image_in_room(w.keys, key, d, i, subaddress_index{2, 7}, eph, ki, *device, room,
                                              &scalar))
        << i;
      EXPECT_EQ(ki, untouched) << i;
    }
  }
}

TEST(ownership, failed_additional_derivation_keeps_its_slot)
{
  wallet w;
  wallet other;
  paid_tx p = build(w, other.address({0, 0}));
  hw::core::device_default dev;
  // The key of output 2 does not decode; output 3 must still meet its own derivation.
  std::vector<crypto::public_key> additional = p.additional;
  additional[2] = not_a_point_ownership();
  crypto::public_key key;
  ASSERT_TRUE(get_output_public_key(p.tx.vout[3], key));
  keypair eph;
  crypto::key_image ki;
  EXPECT_TRUE(generate_key_image_helper(w.keys, w.table, key, p.main_pub, additional, 3, eph, ki, dev));
  EXPECT_EQ(eph.pub, key);
}

TEST(ownership, view_only_and_offsets)
{
  wallet w;
  paid_tx p = build(w, w.address({0, 0}));
  hw::core::device_default dev;
  account_keys view_only = w.keys;
  view_only.m_spend_secret_key = crypto::secret_key();
  crypto::public_key key;
  get_output_public_key(p.tx.vout[0], key);
  crypto::key_derivation d;
  ASSERT_TRUE(dev.generate_key_derivation(p.main_pub, w.keys.m_view_secret_key, d));
  keypair eph;
  crypto::key_image ki;
  EXPECT_TRUE(generate_key_image_helper_precomp(view_only, key, d, 0, {0, 0}, eph, ki, dev));
  EXPECT_EQ(eph.pub, key);

  EXPECT_EQ(absolute_output_offsets_to_relative({7, 3, 3, 10}), (std::vector<std::uint64_t>{3, 0, 4, 3}));
  EXPECT_EQ(relative_output_offsets_to_absolute({3, 0, 4, 3}), (std::vector<std::uint64_t>{3, 3, 7, 10}));

  tx_out out;
  out.target = txout_to_stake{};
  set_tx_out(5, key, false, crypto::view_tag{}, out);
  EXPECT_TRUE(std::holds_alternative<txout_to_key>(out.target));
  EXPECT_TRUE(out_can_be_to_acc(std::nullopt, d, 0));
}

} // namespace
