// Destination classification over real addresses: a standard address, subaddresses and an
// integrated address of accounts the account code generates, the integrated one read
// back from its text.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <boost/optional/optional.hpp>

#include "../support/log_capture.h"
#include "crypto/crypto.h"
#include "zazorededa_basic/account.h"
#include "zazorededa_basic/subaddress_index.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zazorededa_core/destination_classification.h"

namespace
{
using zazorededa::account_public_address;
using zazorededa::tx_destination_entry;

struct addresses
{
  zazorededa::account_base sender, alice, bob;
  account_public_address change, a, b, s1, s2, integrated;
  addresses()
  {
    sender.generate();
    alice.generate();
    bob.generate();
    change = sender.get_keys().m_account_address;
    a = alice.get_keys().m_account_address;
    b = bob.get_keys().m_account_address;
    const auto& keys = bob.get_keys();
    s1 = keys.get_device().get_subaddress(keys, {0, 1});
    s2 = keys.get_device().get_subaddress(keys, {1, 4});
    crypto::hash8 payment_id{};
    payment_id.data[0] = 7;
    const std::string text = zazorededa::get_account_integrated_address_as_str(zazorededa::MAINNET, a, payment_id);
    zazorededa::address_parse_info info{};
    EXPECT_TRUE(zazorededa::get_account_address_from_str(info, zazorededa::MAINNET, text));
    EXPECT_TRUE(info.has_payment_id);
    EXPECT_FALSE(info.is_subaddress);
    integrated = info.address;
  }
};

const addresses& book()
{
  static const addresses once;
  return once;
}

tx_destination_entry entry_to(const account_public_address& to, bool subaddress, std::uint64_t amount = 1000)
{
  tx_destination_entry d;
  d.amount = amount;
  d.addr = to;
  d.is_subaddress = subaddress;
  return d;
}

TEST(classify_addresses, counts_each_distinct_recipient_once)
{
  const addresses& k = book();
  const account_public_address untouched = k.a;
  struct row
  {
    const char* what;
    std::vector<tx_destination_entry> dsts;
    bool with_change;
    std::uint64_t standard, sub;
    account_public_address single;
  } rows[] = {
    {"one standard address plus change", {entry_to(k.a, false), entry_to(k.change, false)}, true, 1, 0, untouched},
    {"one subaddress twice plus change", {entry_to(k.s1, true), entry_to(k.s1, true), entry_to(k.change, false)}, true, 0, 1, k.s1},
    {"two subaddresses: the last is kept", {entry_to(k.s1, true), entry_to(k.s2, true)}, true, 0, 2, k.s2},
    {"the first entry's flag decides", {entry_to(k.b, false), entry_to(k.b, true)}, true, 1, 0, untouched},
    {"without change every entry counts", {entry_to(k.a, false), entry_to(k.change, false)}, false, 2, 0, untouched},
    {"an integrated address is its standard address", {entry_to(k.integrated, false), entry_to(k.a, false)}, true, 1, 0,
     untouched},
    {"zero amounts count like others", {entry_to(k.a, false, 0), entry_to(k.s1, true, 0)}, true, 1, 1, k.s1},
    {"nothing to pay", {}, true, 0, 0, untouched},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.what);
    std::uint64_t standard = 99, sub = 99;
    account_public_address single = untouched;
    zazorededa::classify_addresses(r.dsts, r.with_change ? boost::make_optional(k.change) : boost::none, standard,
                                   sub, single);
    EXPECT_EQ(r.standard, standard);
    EXPECT_EQ(r.sub, sub);
    EXPECT_TRUE(r.single == single);
  }
}

TEST(classify_addresses, logs_the_counts)
{
  log_capture log("serialization:DEBUG");
  const addresses& k = book();
  std::uint64_t standard = 0, sub = 0;
  account_public_address single{};
  zazorededa::classify_addresses({entry_to(k.a, false), entry_to(k.s1, true), entry_to(k.s2, true)}, k.change, standard, sub,
                                 single);
  EXPECT_TRUE(log.has("serialization|DEBUG|destinations include 1 standard addresses and 2 subaddresses"))
    << log.text();
}

TEST(get_destination_view_key_pub, finds_the_single_recipient)
{
  const addresses& k = book();
  const account_public_address zero{crypto::null_pkey, crypto::null_pkey};
  struct row
  {
    const char* what;
    std::vector<tx_destination_entry> dsts;
    bool with_change;
    crypto::public_key expected;
  } rows[] = {
    {"recipient and change", {entry_to(k.a, false), entry_to(k.change, false)}, true, k.a.m_view_public_key},
    {"one recipient twice", {entry_to(k.a, false), entry_to(k.a, false), entry_to(k.change, false)}, true, k.a.m_view_public_key},
    {"two recipients", {entry_to(k.a, false), entry_to(k.b, false)}, true, crypto::null_pkey},
    {"the zero-amount entry is skipped", {entry_to(k.a, false, 0), entry_to(k.b, false)}, true, k.b.m_view_public_key},
    {"change only", {entry_to(k.change, false)}, true, k.change.m_view_public_key},
    {"every change entry is skipped", {entry_to(k.change, false), entry_to(k.s1, true), entry_to(k.change, false)}, true,
     k.s1.m_view_public_key},
    {"nothing and no change", {}, false, crypto::null_pkey},
    {"nothing but a change address", {}, true, k.change.m_view_public_key},
    {"an all-zero address first is skipped", {entry_to(zero, false), entry_to(k.a, false)}, false, k.a.m_view_public_key},
    {"an all-zero address after a recipient counts", {entry_to(k.a, false), entry_to(zero, false)}, false, crypto::null_pkey},
    {"without change the sender counts", {entry_to(k.a, false), entry_to(k.change, false)}, false, crypto::null_pkey},
    {"an integrated address has its address's view key", {entry_to(k.integrated, false)}, true, k.a.m_view_public_key},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.expected, zazorededa::get_destination_view_key_pub(
                            r.dsts, r.with_change ? boost::make_optional(k.change) : boost::none));
  }
}
} // namespace
