// The multisig key primitives against a Python model of the curve, the hash-to-point
// map and Keccak-256, over outputs made here with the account's own key arithmetic.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "command_output.h"
#include "crypto/crypto.h"
#include "device/device.hpp"
#include "log_capture.h"
#include "multisig/multisig.h"
#include "orvik/hex.h"
#include "ringct/rctOps.h"
#include "zazorededa_basic/ownership.h"
#include "test_paths.h"

namespace
{
template <typename T>
std::string hex(const T& v)
{
  return orvik::to_hex::string(orvik::as_byte_span(v));
}

std::vector<std::string> model(const std::string& args)
{
  return test_support::command_output_lines(std::string(TAVREL_PYTHON) + " " + test_paths::source("tests/multisig/multisig_model.py") + " " + args);
}

crypto::secret_key random_scalar()
{
  return rct::rct2sk(rct::skGen());
}

crypto::secret_key bytes_key(unsigned char fill, unsigned char last)
{
  crypto::secret_key k;
  std::memset(k.data, fill, sizeof(k.data));
  k.data[31] = static_cast<char>(last);
  return k;
}

crypto::public_key public_of(const crypto::secret_key& k)
{
  crypto::public_key p;
  EXPECT_TRUE(crypto::crypto_ops::secret_key_to_public_key(k, p));
  return p;
}

// l as 32 little-endian bytes is above every reduced scalar.
bool is_reduced(const crypto::secret_key& k)
{
  const rct::key l = rct::curveOrder();
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&k);
  for (int i = 31; i >= 0; --i)
    if (b[i] != l.bytes[i])
      return b[i] < l.bytes[i];
  return false;
}

TEST(multisig_blinding, matches_the_model_and_is_reduced)
{
  const crypto::secret_key inputs[] = {
    random_scalar(), random_scalar(), bytes_key(0xff, 0xff), bytes_key(0x00, 0x01),
    rct::rct2sk(rct::pk2rct(public_of(random_scalar()))), // an encoded point, as derivations are
  };
  std::vector<std::string> seen;
  for (const auto& key : inputs)
  {
    const crypto::secret_key blinded = multisig::get_multisig_blinded_secret_key(key);
    EXPECT_TRUE(is_reduced(blinded));
    const auto expected = model("blind " + hex(key));
    ASSERT_EQ(1u, expected.size());
    EXPECT_EQ(expected[0], hex(blinded)) << hex(key);
    EXPECT_EQ(hex(blinded), hex(multisig::get_multisig_blinded_secret_key(key))) << "same key, same result";
    for (const auto& s : seen)
      EXPECT_NE(s, hex(blinded)) << "two keys, one result";
    seen.push_back(hex(blinded));
  }
}

TEST(multisig_blinding, the_tag_bytes_count)
{
  const crypto::secret_key key = random_scalar();
  const std::string ours = hex(multisig::get_multisig_blinded_secret_key(key));
  struct variant
  {
    const char* tag;
    std::size_t at_extra; // a byte of the zero tail set to 1, or 0 for none
  };
  const variant variants[] = {{"multisig", 0}, {"Multisig", 63}, {"Multisif", 0}, {"Multisig", 40}};
  for (const auto& v : variants)
  {
    unsigned char buffer[64] = {};
    std::memcpy(buffer, key.data, 32);
    std::memcpy(buffer + 32, v.tag, 8);
    if (v.at_extra)
      buffer[v.at_extra] = 1;
    rct::key other;
    rct::hash_to_scalar(other, buffer, sizeof(buffer));
    EXPECT_NE(ours, hex(other)) << v.tag << " " << v.at_extra;
  }
}

TEST(multisig_blinding, refuses_the_null_key)
{
  log_capture logs("multisig:ERROR");
  try
  {
    multisig::get_multisig_blinded_secret_key(crypto::null_skey);
    FAIL() << "the null key was blinded";
  }
  catch (const std::runtime_error& e)
  {
    EXPECT_STREQ("Unexpected null secret key (danger!).", e.what());
  }
  EXPECT_TRUE(logs.has("multisig|ERROR|Unexpected null secret key (danger!)."));
}

TEST(multisig_key_image, partial_image_and_index_bounds)
{
  zazorededa::account_keys keys;
  keys.m_multisig_keys = {random_scalar()};
  const crypto::public_key P = public_of(random_scalar());
  crypto::key_image untouched;
  std::memset(&untouched, 0x5a, sizeof(untouched));

  crypto::key_image ki = untouched;
  EXPECT_FALSE(multisig::generate_multisig_key_image(keys, 1, P, ki));
  EXPECT_EQ(hex(untouched), hex(ki)) << "nothing written past the shares";

  ASSERT_TRUE(multisig::generate_multisig_key_image(keys, 0, P, ki));
  const auto expected = model("image " + hex(keys.m_multisig_keys[0]) + " " + hex(P));
  ASSERT_EQ(1u, expected.size());
  EXPECT_EQ(expected[0], hex(ki));

  zazorededa::account_keys none;
  ki = untouched;
  EXPECT_FALSE(multisig::generate_multisig_key_image(none, 0, P, ki));
  EXPECT_EQ(hex(untouched), hex(ki));
}

TEST(multisig_nonce_pair, matches_the_model_and_the_partial_image)
{
  const crypto::public_key P = public_of(random_scalar());
  // k above l: L reduces it first; R uses it as a share would.
  const crypto::secret_key nonces[] = {random_scalar(), bytes_key(0xee, 0x1f)};
  for (const auto& k : nonces)
  {
    crypto::public_key L, R, L2, R2;
    multisig::generate_multisig_LR(P, k, L, R);
    multisig::generate_multisig_LR(P, k, L2, R2);
    EXPECT_EQ(hex(L), hex(L2));
    EXPECT_EQ(hex(R), hex(R2));
    const auto expected = model("lr " + hex(k) + " " + hex(P));
    ASSERT_EQ(2u, expected.size());
    EXPECT_EQ(expected[0], hex(L));
    EXPECT_EQ(expected[1], hex(R));

    zazorededa::account_keys as_share;
    as_share.m_multisig_keys = {k};
    crypto::key_image ki;
    ASSERT_TRUE(multisig::generate_multisig_key_image(as_share, 0, P, ki));
    EXPECT_EQ(hex(ki), hex(R));
  }
}

// A 2-of-3 group: shares a, b, c; signer A holds {a, b}, signer B {a, c}; the group's
// spend key is a + b + c. Outputs are paid here as a sender would.
class multisig_composite : public ::testing::Test
{
protected:
  crypto::secret_key a = random_scalar(), b = random_scalar(), c = random_scalar();
  crypto::secret_key view = random_scalar();
  zazorededa::account_keys signer_a, signer_b;
  std::unordered_map<crypto::public_key, zazorededa::subaddress_index> subaddresses;
  const zazorededa::subaddress_index sub{2, 9};
  crypto::public_key sub_spend;

  void SetUp() override
  {
    crypto::secret_key group;
    sc_add(reinterpret_cast<unsigned char*>(&group), reinterpret_cast<const unsigned char*>(&a),
           reinterpret_cast<const unsigned char*>(&b));
    sc_add(reinterpret_cast<unsigned char*>(&group), reinterpret_cast<const unsigned char*>(&group),
           reinterpret_cast<const unsigned char*>(&c));
    for (auto* keys : {&signer_a, &signer_b})
    {
      keys->m_view_secret_key = view;
      keys->m_account_address.m_view_public_key = public_of(view);
      keys->m_account_address.m_spend_public_key = public_of(group);
      keys->m_spend_secret_key = random_scalar();
    }
    signer_a.m_multisig_keys = {a, b};
    signer_b.m_multisig_keys = {a, c};
    subaddresses[signer_a.m_account_address.m_spend_public_key] = {0, 0};
    sub_spend = hw::get_device("default").get_subaddress_spend_public_key(signer_a, sub);
    subaddresses[sub_spend] = sub;
  }

  struct paid_output
  {
    crypto::public_key tx_key;   // the key the receiver derives with
    crypto::public_key out_key;
  };

  // Output index i to the main address (R = r G) or to the subaddress (R = r D).
  paid_output pay(std::size_t i, bool to_subaddress)
  {
    const crypto::secret_key r = random_scalar();
    const crypto::public_key spend = to_subaddress ? sub_spend : signer_a.m_account_address.m_spend_public_key;
    paid_output out;
    out.tx_key = to_subaddress ? rct::rct2pk(rct::scalarmultKey(rct::pk2rct(spend), rct::to_key(r))) : public_of(r);
    crypto::key_derivation derivation;
    EXPECT_TRUE(crypto::crypto_ops::generate_key_derivation(out.tx_key, view, derivation));
    EXPECT_TRUE(crypto::crypto_ops::derive_public_key(derivation, i, spend, out.out_key));
    return out;
  }

  crypto::key_image partial(const crypto::secret_key& share, const crypto::public_key& P)
  {
    crypto::key_image ki;
    crypto::crypto_ops::generate_key_image(P, share, ki);
    return ki;
  }

  // The model's output key and the image with every distinct group share counted once.
  std::vector<std::string> model_image(const paid_output& o, std::size_t i, const zazorededa::subaddress_index& at,
                                       const std::vector<crypto::secret_key>& shares)
  {
    std::string args = "composite " + hex(view) + " " + hex(o.tx_key) + " " + std::to_string(i) + " " +
                       hex(signer_a.m_account_address.m_spend_public_key) + " " + std::to_string(at.major) + " " +
                       std::to_string(at.minor);
    for (const auto& s : shares)
      args += " " + hex(s);
    return model(args);
  }
};

TEST_F(multisig_composite, received_images_count_once_and_own_ones_not_at_all)
{
  struct received_case
  {
    const char* name;
    bool to_subaddress;
    std::size_t index;
    std::vector<int> received; // 0 = a, 1 = b, 2 = c
    std::vector<int> counted;  // shares the full image covers
  };
  const received_case cases[] = {
    {"none received", false, 0, {}, {0, 1}},
    {"B's images", false, 3, {0, 2}, {0, 1, 2}},
    {"B's images at a subaddress", true, 1, {0, 2}, {0, 1, 2}},
    {"repeats and own", false, 0, {2, 2, 0, 1, 2}, {0, 1, 2}},
    {"own only", true, 5, {1, 0, 1}, {0, 1}},
  };
  const crypto::secret_key shares[] = {a, b, c};
  for (const auto& t : cases)
  {
    const paid_output o = pay(t.index, t.to_subaddress);
    std::vector<crypto::key_image> received;
    for (int s : t.received)
      received.push_back(partial(shares[s], o.out_key));
    std::vector<crypto::secret_key> counted;
    for (int s : t.counted)
      counted.push_back(shares[s]);
    const auto expected = model_image(o, t.index, t.to_subaddress ? sub : zazorededa::subaddress_index{0, 0}, counted);
    ASSERT_EQ(2u, expected.size()) << t.name;
    EXPECT_EQ(expected[0], hex(o.out_key)) << t.name << ": the model pays the same key";

    crypto::key_image ki;
    ASSERT_TRUE(multisig::generate_multisig_composite_key_image(signer_a, subaddresses, o.out_key, o.tx_key, {},
                                                                t.index, received, ki))
      << t.name;
    EXPECT_EQ(expected[1], hex(ki)) << t.name;
  }
}

TEST_F(multisig_composite, both_signers_reach_the_same_full_image)
{
  const paid_output o = pay(2, false);
  crypto::key_image from_a, from_b, helper_image;
  ASSERT_TRUE(multisig::generate_multisig_composite_key_image(
    signer_a, subaddresses, o.out_key, o.tx_key, {}, 2, {partial(a, o.out_key), partial(c, o.out_key)}, from_a));
  ASSERT_TRUE(multisig::generate_multisig_composite_key_image(
    signer_b, subaddresses, o.out_key, o.tx_key, {}, 2, {partial(a, o.out_key), partial(b, o.out_key)}, from_b));
  EXPECT_EQ(hex(from_a), hex(from_b));
  const auto expected = model_image(o, 2, {0, 0}, {a, b, c});
  ASSERT_EQ(2u, expected.size());
  EXPECT_EQ(expected[1], hex(from_a));

  // With nothing received it is what the key-image helper gives.
  zazorededa::keypair eph;
  const zazorededa::subaddress_table table(subaddresses.begin(), subaddresses.end());
  ASSERT_TRUE(zazorededa::generate_key_image_helper(signer_a, table, o.out_key, o.tx_key, {}, 2, eph, helper_image,
                                                    hw::get_device("default")));
  crypto::key_image alone;
  ASSERT_TRUE(
    multisig::generate_multisig_composite_key_image(signer_a, subaddresses, o.out_key, o.tx_key, {}, 2, {}, alone));
  EXPECT_EQ(hex(helper_image), hex(alone));
}

TEST_F(multisig_composite, additional_keys_find_the_output)
{
  // Output 1 of a transaction with one key per output: the main key derives nothing.
  const paid_output o = pay(1, true);
  const std::vector<crypto::public_key> additional = {public_of(random_scalar()), o.tx_key};
  crypto::key_image ki;
  ASSERT_TRUE(multisig::generate_multisig_composite_key_image(signer_a, subaddresses, o.out_key,
                                                              public_of(random_scalar()), additional, 1,
                                                              {partial(c, o.out_key)}, ki));
  const auto expected = model_image(o, 1, sub, {a, b, c});
  ASSERT_EQ(2u, expected.size());
  EXPECT_EQ(expected[1], hex(ki));
}

TEST_F(multisig_composite, refusals)
{
  const paid_output o = pay(0, false);
  crypto::key_image ki;
  // Another index, another account: not matched.
  EXPECT_FALSE(
    multisig::generate_multisig_composite_key_image(signer_a, subaddresses, o.out_key, o.tx_key, {}, 1, {}, ki));
  zazorededa::account_keys stranger = signer_a;
  stranger.m_view_secret_key = random_scalar();
  EXPECT_FALSE(
    multisig::generate_multisig_composite_key_image(stranger, subaddresses, o.out_key, o.tx_key, {}, 0, {}, ki));
  // A received image that is not a point.
  crypto::key_image not_a_point;
  std::memset(&not_a_point, 0xff, sizeof(not_a_point));
  reinterpret_cast<unsigned char*>(&not_a_point)[31] = 0x7f;
  EXPECT_THROW(multisig::generate_multisig_composite_key_image(signer_a, subaddresses, o.out_key, o.tx_key, {}, 0,
                                                               {not_a_point}, ki),
               std::runtime_error);
}
} // namespace
