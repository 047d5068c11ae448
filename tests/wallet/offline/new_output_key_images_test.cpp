// The key images a signing wallet hands back for the outputs of the transactions it signed
// that pay itself: every such output but a stake output, which is never spent with a key
// image. The transaction is made by hand: outputs for the wallet under each kind of target,
// and one for another account.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "crypto/crypto.h"
#include "../support/engine_support.h"
#include "log_capture.h"

namespace
{
using test_view = tools::vivero2::test_view;

crypto::public_key output_key_for(const zazorededa::account_public_address& to, const crypto::secret_key& r,
                                  std::size_t index)
{
  crypto::key_derivation d;
  crypto::public_key key;
  if (!crypto::generate_key_derivation(to.m_view_public_key, r, d) ||
      !crypto::derive_public_key(d, index, to.m_spend_public_key, key))
    throw std::runtime_error("no output key");
  return key;
}

crypto::view_tag view_tag_for(const zazorededa::account_public_address& to, const crypto::secret_key& r,
                              std::size_t index)
{
  crypto::key_derivation d;
  if (!crypto::generate_key_derivation(to.m_view_public_key, r, d))
    throw std::runtime_error("no derivation");
  crypto::view_tag tag;
  crypto::derive_view_tag(d, index, tag);
  return tag;
}

TEST(new_output_key_images, every_owned_output_but_a_stake)
{
  std::unique_ptr<tools::vivero2> w = engine_test::make_engine();
  w->set_subaddress_lookahead(1, 5);
  test_view::create(*w, "", orvik::wipeable_string("s"));
  // Signing runs with the keys unlocked.
  if (w->keys_encrypted())
    w->decrypt_keys(orvik::wipeable_string("s"));
  const zazorededa::account_keys& keys = test_view::account(*w).get_keys();
  const zazorededa::account_public_address& me = keys.m_account_address;
  zazorededa::account_base stranger;
  stranger.generate();

  crypto::public_key tx_pub;
  crypto::secret_key r;
  crypto::generate_keys(tx_pub, r);

  // Outputs 0 (tagged), 1 (stake) and 3 (plain) pay the wallet; output 2 pays the stranger.
  zazorededa::transaction tx;
  tx.version = 2;
  tx.vout.resize(4);
  tx.vout[0].target = zazorededa::txout_to_tagged_key{output_key_for(me, r, 0), view_tag_for(me, r, 0)};
  tx.vout[1].target = zazorededa::txout_to_stake{output_key_for(me, r, 1), view_tag_for(me, r, 1), 10000, 30};
  tx.vout[2].target = zazorededa::txout_to_key{output_key_for(stranger.get_keys().m_account_address, r, 2)};
  tx.vout[3].target = zazorededa::txout_to_key{output_key_for(me, r, 3)};

  tools::pending_tx signed_entry;
  signed_entry.tx = tx;
  tools::pending_tx with_keys;
  with_keys.tx_key = r;
  tools::signed_tx_set set;
  log_capture logs("wallet.vivero2:TRACE,default:WARNING");
  test_view::collect_new_output_key_images(*w, signed_entry, with_keys, set);

  // Each expected image from the output's one-time secret key, x = Hs(8rA || i) + b.
  std::map<std::string, crypto::key_image> expected;
  crypto::key_derivation d;
  ASSERT_TRUE(crypto::generate_key_derivation(me.m_view_public_key, r, d));
  for (const std::size_t i : {std::size_t(0), std::size_t(3)})
  {
    crypto::secret_key x;
    crypto::derive_secret_key(d, i, keys.m_spend_secret_key, x);
    crypto::public_key p;
    ASSERT_TRUE(crypto::secret_key_to_public_key(x, p));
    crypto::key_image ki;
    crypto::generate_key_image(p, x, ki);
    expected[std::string(p.data, 32)] = ki;
  }
  std::map<std::string, crypto::key_image> got;
  for (const auto& e : set.output_key_images)
    got[std::string(e.first.data, 32)] = e.second;
  EXPECT_EQ(expected, got);
  // The stake output is the wallet's: the full derivation alone finds it.
  EXPECT_EQ(0u, set.output_key_images.count(output_key_for(me, r, 1)));
  EXPECT_FALSE(logs.has("Failed to calculate key image")) << logs.text();
}

} // namespace
