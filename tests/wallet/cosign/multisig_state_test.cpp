// A finished multisig wallet's state: key-share counts, the seed, the signer signature
// (checked by the Python signature model), readiness, the message-store snapshot and the
// nonce records of owned outputs.
#include <gtest/gtest.h>

#include <cstring>

#include "common/base58.h"
#include "multisig_setup_support.h"
#include "wallet/errors/wallet_errors.h"
#include "wallet/message_store/message_store.h"

using namespace multisig_setup_test;

namespace multisig_setup_test
{

crypto::key_image as_image(const rct::key& k)
{
  crypto::key_image ki;
  std::memcpy(&ki, k.bytes, sizeof(ki));
  return ki;
}


std::vector<signer>& group23() { return finished(2, 3).members; }

// An owned output of a random key; index of the new entry.
std::size_t add_output(vivero2& w, const crypto::public_key& key)
{
  tools::transfer_details td;
  zazorededa::txout_to_tagged_key out;
  out.key = key;
  td.m_tx.edit([&](zazorededa::transaction_prefix& p) { p.vout.push_back(zazorededa::tx_out{0, out}); });
  td.m_internal_output_index = 0;
  td.m_key_image = as_image(rct::pkGen());
  auto& list = test_view::transfers(w);
  list.push_back(td);
  return list.size() - 1;
}
} // namespace

TEST(multisig_state, key_share_counts_and_refusals)
{
  struct count_case
  {
    std::uint32_t m, n;
    std::uint64_t count;
  };
  for (const auto& c : {count_case{2, 2, 1}, {2, 3, 2}, {3, 5, 6}, {16, 16, 1}, {1, 16, 1}, {8, 16, 6435}})
    EXPECT_EQ(c.count, test_view::key_shares(c.m, c.n)) << c.m << "/" << c.n;
  for (const auto& c : {count_case{0, 3, 0}, {17, 17, 0}, {3, 2, 0}})
    EXPECT_TRUE(contains(what_of([&] { test_view::key_shares(c.m, c.n); }),
                         "Invalid arguments to num_priv_multisig_keys_post_setup"))
      << c.m << "/" << c.n;
}

TEST(multisig_state, seed_of_a_two_of_three_wallet)
{
  vivero2& w = *group23()[0].w;
  orvik::wipeable_string seed, again, with_pass, with_pass_again;
  {
    tools::wallet_keys_unlocker unlock(w, w.keeps_keys_encrypted(), password());
    ASSERT_TRUE(w.get_multisig_seed(seed, {}));
    ASSERT_TRUE(w.get_multisig_seed(again, {}));
    ASSERT_TRUE(w.get_multisig_seed(with_pass, orvik::wipeable_string("passphrase")));
    ASSERT_TRUE(w.get_multisig_seed(with_pass_again, orvik::wipeable_string("passphrase")));
  }
  const std::string s(seed.data(), seed.size());
  EXPECT_EQ(592u, s.size());
  EXPECT_EQ(s, std::string(again.data(), again.size()));
  EXPECT_EQ(592u + 144u, with_pass.size());
  EXPECT_EQ(592u + 144u, with_pass_again.size());
  EXPECT_NE(std::string(with_pass.data(), with_pass.size()), std::string(with_pass_again.data(), with_pass_again.size()));
  EXPECT_EQ("0200000003000000", s.substr(0, 16));
  std::string signers;
  for (const auto& k : w.get_multisig_signers())
    signers += hex(k);
  EXPECT_EQ(signers, s.substr(s.size() - signers.size()));
  EXPECT_EQ(hex(w.get_account().get_keys().m_account_address.m_spend_public_key), s.substr(16 + 64, 64));

  // Not multisig, and not finished: false.
  auto plain = make_signer("");
  orvik::wipeable_string none;
  EXPECT_FALSE(plain.w->get_multisig_seed(none, {}));
  auto half = make_group(3, "");
  std::vector<std::string> first;
  for (auto& x : half)
    first.push_back(first_message(*x.w));
  half[0].w->make_multisig(password(), {first[1], first[2]}, 2);
  EXPECT_FALSE(half[0].w->get_multisig_seed(none, {}));
  EXPECT_TRUE(none.empty());
}

TEST(multisig_state, signer_signature_checks_here_and_in_the_model)
{
  auto& g = group23();
  vivero2& w = *g[0].w;
  const std::string message = "a message for the group";
  tools::wallet_keys_unlocker unlock(w, w.keeps_keys_encrypted(), password());
  const std::string text = w.sign_multisig_participant(message);
  EXPECT_EQ(103u, text.size());
  EXPECT_EQ("SigMultisigPkV1", text.substr(0, 15));
  const crypto::public_key signer = w.get_multisig_signer_public_key();
  EXPECT_EQ(w.get_multisig_signers().back(), signer);
  EXPECT_TRUE(w.verify_with_public_key(message, signer, text));
  EXPECT_FALSE(w.verify_with_public_key(message + ".", signer, text));
  EXPECT_FALSE(w.verify_with_public_key(message, w.get_multisig_signers()[0], text));
  const std::string code = "import sys; sys.path.insert(0, \"" + test_paths::source("tests/wallet") +
                           "\"); import proof_model as pm; "
                           "print(pm.check_signature(pm.keccak256(b\"" + message + "\"), bytes.fromhex(\"" +
                           hex(signer) + "\"), pm.b58_decode(\"" + text.substr(15) + "\")))";
  EXPECT_EQ(std::vector<std::string>{"True"},
            test_support::command_output_lines(std::string(TAVREL_PYTHON) + " -c '" + code + "'"));
  // Each share's signing key is its public key.
  const auto& shares = w.get_account().get_keys().m_multisig_keys;
  ASSERT_EQ(2u, shares.size());
  crypto::public_key p;
  crypto::secret_key_to_public_key(shares[1], p);
  EXPECT_EQ(p, w.get_multisig_signing_public_key(1));
  EXPECT_EQ(p, w.get_multisig_signing_public_key(shares[1]));
  EXPECT_EQ("Multisig signing key index out of range", what_of([&] { w.get_multisig_signing_public_key(2); }));
  auto plain = make_signer("");
  for (const auto& f : std::vector<std::function<void()>>{[&] { plain.w->get_multisig_signer_public_key(); },
                                                          [&] { plain.w->sign_multisig_participant("x"); },
                                                          [&] { plain.w->get_multisig_signing_public_key(0); }})
    EXPECT_EQ("Wallet is not multisig", what_of(f));
}

TEST(multisig_state, ready_needs_every_round_and_a_group_key)
{
  auto& g = group23();
  vivero2& w = *g[0].w;
  EXPECT_TRUE(ready(w));
  auto& rounds = test_view::rounds_passed(w);
  --rounds;
  EXPECT_FALSE(ready(w));
  ++rounds;
  {
    // Every round done but the spend key the identity: not ready.
    tools::wallet_keys_unlocker unlock(w, w.keeps_keys_encrypted(), password());
    zazorededa::account_base& account = test_view::account(w);
    const auto keys = account.get_keys();
    account.make_multisig(keys.m_view_secret_key, keys.m_spend_secret_key, rct::rct2pk(rct::identity()),
                          keys.m_multisig_keys);
    EXPECT_FALSE(ready(w));
    account.make_multisig(keys.m_view_secret_key, keys.m_spend_secret_key, keys.m_account_address.m_spend_public_key,
                          keys.m_multisig_keys);
  }
  EXPECT_TRUE(ready(w));
}

TEST(multisig_state, wallet_state_for_the_message_store)
{
  auto& g = group23();
  vivero2& w = *g[1].w;
  auto state = w.get_multisig_wallet_state();
  EXPECT_TRUE(state.multisig);
  EXPECT_TRUE(state.multisig_is_ready);
  EXPECT_EQ(3u, state.multisig_rounds_passed);
  EXPECT_FALSE(state.has_multisig_partial_key_images);
  // The original address, not the group's.
  EXPECT_FALSE(state.address == w.get_account().get_keys().m_account_address);
  // A spent output still holding only a partial image counts too.
  const std::size_t n = add_output(w, rct::rct2pk(rct::pkGen()));
  auto& td = test_view::transfers(w)[n];
  td.m_spent = true;
  td.m_key_image_partial = true;
  state = w.get_multisig_wallet_state();
  EXPECT_TRUE(state.has_multisig_partial_key_images);
  EXPECT_EQ(w.has_multisig_partial_key_images(), state.has_multisig_partial_key_images);
  test_view::transfers(w).pop_back();
  bool& available = test_view::original_keys_available(w);
  available = false;
  EXPECT_TRUE(contains(what_of([&] { w.get_multisig_wallet_state(); }),
                       "MMS use not possible because own original Pellar address not available"));
  available = true;
}

TEST(multisig_state, nonce_records_and_lookups)
{
  auto& g = group23();
  vivero2& w = *g[2].w;
  const crypto::public_key P = rct::rct2pk(rct::pkGen());
  const std::size_t n = add_output(w, P);
  auto& td = test_view::transfers(w)[n];

  // The nonce record against the model's L and R.
  const rct::key k = rct::skGen();
  const rct::multisig_kLRki one = w.get_multisig_kLRki(n, k);
  EXPECT_EQ(model("lr " + hex(k) + " " + hex(P)), (std::vector<std::string>{hex(one.L), hex(one.R)}));
  EXPECT_EQ(k, one.k);
  EXPECT_EQ(hex(td.m_key_image), hex(one.ki));
  EXPECT_EQ("Bad m_transfers index", what_of([&] { w.get_multisig_kLRki(n + 1, k); }));

  // Two co-signers' records: B with two pairs, C with one.
  const auto pair = [] { return tools::multisig_info::LR{rct::pkGen(), rct::pkGen()}; };
  tools::multisig_info b, c;
  b.m_signer = w.get_multisig_signers()[0];
  c.m_signer = w.get_multisig_signers()[1];
  b.m_LR = {pair(), pair()};
  c.m_LR = {pair()};
  td.m_multisig_info = {b, c};
  std::unordered_set<rct::key> used, fresh;
  const auto composite = [&](std::unordered_set<crypto::public_key> ignore) {
    return w.get_multisig_composite_kLRki(n, ignore, used, fresh);
  };
  const rct::multisig_kLRki first = composite({c.m_signer});
  EXPECT_EQ(rct::addKeys(rct::scalarmultBase(first.k), b.m_LR[0].m_L), first.L);
  const rct::multisig_kLRki second = composite({c.m_signer});
  EXPECT_EQ(rct::addKeys(rct::scalarmultBase(second.k), b.m_LR[1].m_L), second.L);
  EXPECT_EQ(2u, fresh.size());
  EXPECT_EQ("LR not found for enough participants", what_of([&] { composite({c.m_signer}); }));
  EXPECT_EQ("LR not found for enough participants", what_of([&] { composite({b.m_signer, c.m_signer}); }));
  const rct::multisig_kLRki third = composite({});
  EXPECT_EQ(rct::addKeys(rct::scalarmultBase(third.k), c.m_LR[0].m_L), third.L);
  EXPECT_EQ(3u, used.size());
  EXPECT_EQ("Bad transfer index", what_of([&] { w.get_multisig_composite_kLRki(n + 1, {}, used, fresh); }));

  // Own nonces: zeroed entries skipped, each handed out once.
  const rct::key k1 = rct::skGen(), k2 = rct::skGen();
  td.m_multisig_k = {k1, rct::key{}, k2};
  const std::unordered_set<rct::key> both{rct::scalarmultBase(k1), rct::scalarmultBase(k2)};
  rct::key out;
  w.get_multisig_k(n, both, out);
  EXPECT_EQ(k1, out);
  w.get_multisig_k(n, both, out);
  EXPECT_EQ(k2, out);
  for (const auto& nonce : td.m_multisig_k)
    EXPECT_EQ(rct::key{}, nonce);
  EXPECT_TRUE(contains(what_of([&] { w.get_multisig_k(n, both, out); }),
                       "This signature was made with stale data: export fresh multisig data, which other "
                       "participants must then use"));
  EXPECT_EQ("idx out of range", what_of([&] { w.get_multisig_k(n + 1, both, out); }));
  test_view::transfers(w).pop_back();
}
