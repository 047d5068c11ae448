// Multisig accounts through every key-exchange round: separate account objects that see
// each other only through message texts, checked against the Python model of the group
// keys; the round counts, the configuration and rebuild rules, the round checks one by
// one, the key computations, and that a failed round changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/base58.h"
#include "kex_test_support.h"
#include "log_capture.h"
#include "multisig/multisig.h"
#include "multisig/multisig_account.h"
#include "multisig/multisig_account_kex_impl.h"
#include "multisig/multisig_kex_msg.h"

namespace kex_test
{
using multisig::multisig_account;
using multisig::multisig_kex_msg;

namespace
{
template <typename F>
std::string refusal(F&& f)
{
  try
  {
    f();
  }
  catch (const std::runtime_error& e)
  {
    return e.what();
  }
  return "accepted";
}

std::uint32_t binom(std::uint32_t n, std::uint32_t k)
{
  if (k > n)
    return 0;
  std::uint64_t r = 1;
  for (std::uint32_t i = 1; i <= k; ++i)
    r = r * (n - k + i) / i;
  return static_cast<std::uint32_t>(r);
}

// Everything an account holds, as one comparable text.
std::string state_of(const multisig_account& a)
{
  std::string s = std::to_string(a.get_threshold()) + "|";
  for (const auto& k : a.get_signers())
    s += hex(k) + ",";
  s += "|" + hex(a.get_base_privkey()) + "|" + hex(a.get_base_pubkey()) + "|" + hex(a.get_base_common_privkey()) + "|";
  for (const auto& k : a.get_multisig_privkeys())
    s += hex(k) + ",";
  s += "|" + hex(a.get_common_privkey()) + "|" + hex(a.get_multisig_pubkey()) + "|" + hex(a.get_common_pubkey()) + "|" +
       std::to_string(a.get_kex_rounds_complete()) + "|";
  std::set<std::string> entries;
  for (const auto& e : a.get_kex_keys_to_origins_map())
  {
    std::set<std::string> origins;
    for (const auto& o : e.second)
      origins.insert(hex(o));
    std::string line = hex(static_cast<const crypto::public_key&>(e.first)) + ":";
    for (const auto& o : origins)
      line += o + ",";
    entries.insert(line);
  }
  for (const auto& e : entries)
    s += e + ";";
  return s + "|" + a.get_next_kex_round_msg();
}

std::vector<std::string> sorted_hex(const std::vector<crypto::secret_key>& keys)
{
  std::vector<std::string> out;
  for (const auto& k : keys)
    out.push_back(hex(k));
  std::sort(out.begin(), out.end());
  return out;
}

std::string joined(const std::vector<std::string>& parts)
{
  std::string out;
  for (const auto& p : parts)
    out += (out.empty() ? "" : ",") + p;
  return out;
}

// N wallets' spend and view keys, each with its own account; they share nothing but texts.
struct group
{
  std::uint32_t n, m;
  std::vector<crypto::secret_key> spend, view;
  std::vector<std::unique_ptr<multisig_account>> accounts;
  std::vector<crypto::public_key> signers; // as learned from the round-1 texts

  group(std::uint32_t n_, std::uint32_t m_) : n(n_), m(m_)
  {
    for (std::uint32_t i = 0; i < n; ++i)
    {
      spend.push_back(fresh_secret());
      view.push_back(fresh_secret());
      accounts.push_back(std::make_unique<multisig_account>(multisig::get_multisig_blinded_secret_key(spend[i]),
                                                            multisig::get_multisig_blinded_secret_key(view[i])));
    }
  }

  std::vector<std::string> texts() const
  {
    std::vector<std::string> out;
    for (const auto& a : accounts)
      out.push_back(a->get_next_kex_round_msg());
    return out;
  }

  // Parsed anew from the texts, skipping the receiver's own.
  static std::vector<multisig_kex_msg> others(const std::vector<std::string>& texts, std::size_t receiver)
  {
    std::vector<multisig_kex_msg> out;
    for (std::size_t j = 0; j < texts.size(); ++j)
      if (j != receiver)
        out.emplace_back(texts[j]);
    return out;
  }

  void start()
  {
    const auto t = texts();
    signers.clear();
    for (const auto& text : t)
      signers.push_back(multisig_kex_msg(text).get_signing_pubkey());
    for (std::size_t i = 0; i < n; ++i)
    {
      // Each member hands its signer list in another order.
      std::vector<crypto::public_key> list = signers;
      std::rotate(list.begin(), list.begin() + i % list.size(), list.end());
      accounts[i]->initialize_kex(m, list, others(t, i));
    }
  }

  void round()
  {
    const auto t = texts();
    for (std::size_t i = 0; i < n; ++i)
      accounts[i]->kex_update(others(t, i), false);
  }

  // What the wallet keeps between rounds, and the account made again from it.
  void rebuild_all()
  {
    for (auto& a : accounts)
    {
      multisig::multisig_keyset_map_memsafe_t keys_only;
      for (const auto& e : a->get_kex_keys_to_origins_map())
        keys_only[e.first];
      a = std::make_unique<multisig_account>(a->get_threshold(), a->get_signers(), a->get_base_privkey(),
                                             crypto::null_skey, a->get_multisig_privkeys(), a->get_common_privkey(),
                                             a->get_multisig_pubkey(), a->get_common_pubkey(),
                                             a->get_kex_rounds_complete(), keys_only, std::string());
    }
  }

  std::vector<std::string> model_lines() const
  {
    std::string args = "group " + std::to_string(m);
    for (std::uint32_t i = 0; i < n; ++i)
      args += " " + hex(spend[i]) + " " + hex(view[i]);
    return model(args);
  }
};

// Runs every round; a text of main round r carries C(n-1, r-1) keys, the last round's two.
void run_all_rounds(group& g, bool rebuild_between_rounds)
{
  const std::uint32_t kex_rounds = g.n - g.m + 1;
  for (const auto& t : g.texts())
    EXPECT_EQ(189u, t.size());
  g.start();
  std::uint32_t done = 1;
  for (;;)
  {
    for (const auto& a : g.accounts)
    {
      EXPECT_EQ(done, a->get_kex_rounds_complete());
      EXPECT_EQ(done >= kex_rounds, a->main_kex_rounds_done());
      EXPECT_EQ(done >= kex_rounds + 1, a->multisig_is_ready());
      if (done < kex_rounds)
      {
        EXPECT_EQ(hex(identity_key()), hex(a->get_multisig_pubkey())) << "spend key before the main rounds end";
      }
      EXPECT_EQ(g.accounts[0]->get_signers(), a->get_signers());
    }
    if (g.accounts[0]->multisig_is_ready())
      break;
    const std::uint32_t next = done + 1;
    for (const auto& t : g.texts())
    {
      const multisig_kex_msg msg(t);
      EXPECT_EQ(std::min(next, kex_rounds + 1), msg.get_round());
      const std::size_t keys = next <= kex_rounds ? binom(g.n - 1, next - 1) : 2;
      EXPECT_EQ(keys, msg.get_msg_pubkeys().size()) << g.m << "/" << g.n << " round " << next;
      if (next > kex_rounds)
      {
        EXPECT_EQ(236u, t.size());
      }
    }
    if (rebuild_between_rounds)
    {
      const auto sent = g.texts();
      g.rebuild_all();
      // A rebuilt account past the main rounds offers a fresh verification text.
      for (std::size_t i = 0; i < g.n; ++i)
        if (g.accounts[i]->main_kex_rounds_done())
          EXPECT_EQ(multisig_kex_msg(sent[i]).get_msg_pubkeys(),
                    multisig_kex_msg(g.accounts[i]->get_next_kex_round_msg()).get_msg_pubkeys());
        else
          EXPECT_EQ("", g.accounts[i]->get_next_kex_round_msg());
      // The wallet hands out what it had before the rebuild.
      for (std::size_t i = 0; i < g.n; ++i)
      {
        const auto received = group::others(sent, i);
        g.accounts[i]->kex_update(received, false);
      }
    }
    else
    {
      g.round();
    }
    ++done;
  }
  EXPECT_EQ(multisig::multisig_setup_rounds_required(g.n, g.m), done);
}

void expect_model_keys(const group& g)
{
  const auto lines = g.model_lines();
  ASSERT_EQ(3 + g.n, lines.size());
  for (std::uint32_t i = 0; i < g.n; ++i)
  {
    const multisig_account& a = *g.accounts[i];
    EXPECT_EQ(lines[0], hex(a.get_common_privkey())) << i;
    EXPECT_EQ(lines[1], hex(a.get_common_pubkey())) << i;
    EXPECT_EQ(lines[2], hex(a.get_multisig_pubkey())) << i;
    EXPECT_EQ(lines[3 + i], joined(sorted_hex(a.get_multisig_privkeys()))) << i;
  }
}
} // namespace

TEST(multisig_rounds, counts_and_refusals)
{
  struct row
  {
    std::uint32_t n, m, kex, setup;
  };
  const row rows[] = {{2, 2, 1, 2}, {2, 1, 2, 3}, {3, 3, 1, 2}, {3, 2, 2, 3}, {5, 3, 3, 4},
                      {16, 16, 1, 2}, {16, 1, 16, 17}, {1, 1, 1, 2}};
  for (const row& r : rows)
  {
    EXPECT_EQ(r.kex, multisig::multisig_kex_rounds_required(r.n, r.m)) << r.m << "/" << r.n;
    EXPECT_EQ(r.setup, multisig::multisig_setup_rounds_required(r.n, r.m)) << r.m << "/" << r.n;
  }
  log_capture logs("multisig:ERROR");
  EXPECT_EQ("num_signers must be >= threshold", refusal([] { multisig::multisig_kex_rounds_required(2, 3); }));
  EXPECT_EQ("num_signers must be >= threshold", refusal([] { multisig::multisig_setup_rounds_required(2, 3); }));
  EXPECT_EQ("threshold must be >= 1", refusal([] { multisig::multisig_kex_rounds_required(0, 0); }));
  EXPECT_EQ("threshold must be >= 1", refusal([] { multisig::multisig_setup_rounds_required(5, 0); }));
  EXPECT_TRUE(logs.has("multisig|ERROR|num_signers must be >= threshold"));
  EXPECT_TRUE(logs.has("multisig|ERROR|threshold must be >= 1"));
}

TEST(multisig_rounds, config_check_takes_round_threshold_signers)
{
  struct row
  {
    std::uint32_t round, threshold, signers;
    const char* text;
  };
  const row rows[] = {
    {1, 1, 1, "Must be at least one other multisig signer."},
    {1, 1, 0, "Must be at least one other multisig signer."},
    {1, 1, 17, "Too many multisig signers specified (limit = 16 to prevent dangerous combinatorial explosion during key "
               "exchange)."},
    {1, 3, 2, "Multisig threshold may not be larger than number of signers."},
    {1, 0, 2, "Multisig threshold must be > 0."},
    {0, 1, 2, "Multisig kex round must be > 0."},
    {4, 2, 3, "Trying to process multisig kex for an invalid round."},
    {3, 2, 3, "accepted"},
    {17, 1, 16, "accepted"},
    {18, 1, 16, "Trying to process multisig kex for an invalid round."},
  };
  for (const row& r : rows)
    EXPECT_EQ(r.text, refusal([&] { multisig::check_multisig_config(r.round, r.threshold, r.signers); }))
      << r.round << " " << r.threshold << " " << r.signers;
}

TEST(multisig_account, set_multisig_config_table)
{
  const crypto::secret_key own_secret = fresh_secret();
  const multisig_account fresh(own_secret, fresh_secret());
  const crypto::public_key own = fresh.get_base_pubkey();
  auto others = [](std::size_t count) {
    std::vector<crypto::public_key> v;
    for (std::size_t i = 0; i < count; ++i)
      v.push_back(fresh_point());
    return v;
  };
  auto with_own = [&](std::vector<crypto::public_key> v) {
    v.insert(v.begin() + v.size() / 2, own);
    return v;
  };
  // The configuration passed when the round check is the first to complain.
  const std::string passed = "At least one input message expected.";
  struct row
  {
    const char* what;
    std::uint32_t threshold;
    std::vector<crypto::public_key> signers;
    std::string text;
  };
  const std::vector<row> rows = {
    {"16 signers", 9, with_own(others(15)), passed},
    {"2 signers", 1, with_own(others(1)), passed},
    {"17 signers", 2, with_own(others(16)), "multisig account: tried to set invalid number of signers."},
    {"1 signer", 1, {own}, "multisig account: tried to set invalid number of signers."},
    {"empty list", 1, {}, "multisig account: tried to set invalid threshold."},
    {"threshold 0", 0, with_own(others(2)), "multisig account: tried to set invalid threshold."},
    {"threshold N + 1", 4, with_own(others(2)), "multisig account: tried to set invalid threshold."},
    {"identity signer, own missing", 2, {fresh_point(), identity_key()},
     "multisig account: tried to set signers, but a signer pubkey is invalid."},
    {"non-subgroup signer", 2, with_own({outside_subgroup(fresh_point())}),
     "multisig account: tried to set signers, but a signer pubkey is invalid."},
    {"own key missing, duplicates", 2, [] { auto p = fresh_point(); return std::vector<crypto::public_key>{p, p, fresh_point()}; }(),
     "multisig account: tried to set signers, but did not find the account's base pubkey in signer list."},
    {"duplicate signers", 2, [&] { auto p = fresh_point(); return std::vector<crypto::public_key>{p, own, p}; }(),
     "multisig account: tried to set signers, but there are duplicate signers unexpectedly."},
    {"own key twice", 2, {own, fresh_point(), own},
     "multisig account: tried to set signers, but there are duplicate signers unexpectedly."},
  };
  log_capture logs("multisig:ERROR");
  for (const row& r : rows)
  {
    multisig_account a(fresh);
    const std::string before = state_of(a);
    EXPECT_EQ(r.text, refusal([&] { a.initialize_kex(r.threshold, r.signers, {}); })) << r.what;
    EXPECT_EQ(before, state_of(a)) << r.what;
    if (r.text != passed)
    {
      EXPECT_TRUE(logs.has("multisig|ERROR|" + r.text)) << r.what;
    }
    // The rebuild constructor runs the same checks.
    if (r.text != passed)
    {
      EXPECT_EQ(r.text, refusal([&] {
                  multisig_account(r.threshold, r.signers, own_secret, crypto::null_skey, {}, crypto::null_skey,
                                   identity_key(), identity_key(), 1, {}, "");
                }))
        << r.what;
    }
  }
}

TEST(multisig_account, new_account_and_rebuilds)
{
  const crypto::secret_key base = fresh_secret(), common = fresh_secret();
  multisig_account a(base, common);
  EXPECT_FALSE(a.account_is_active());
  EXPECT_FALSE(a.main_kex_rounds_done());
  EXPECT_FALSE(a.multisig_is_ready());
  EXPECT_EQ(hex(public_of(base)), hex(a.get_base_pubkey()));
  const multisig_kex_msg first(a.get_next_kex_round_msg());
  EXPECT_EQ(1u, first.get_round());
  EXPECT_EQ(hex(common), hex(first.get_msg_privkey()));
  EXPECT_EQ(hex(identity_key()), hex(a.get_multisig_pubkey()));
  EXPECT_EQ(hex(identity_key()), hex(a.get_common_pubkey()));
  EXPECT_EQ(hex(crypto::null_skey), hex(a.get_common_privkey()));
  EXPECT_EQ("multisig account: tried to update kex, but kex isn't initialized yet.",
            refusal([&] { a.kex_update({first}, false); }));
  // A non-canonical base key is refused by its round-1 message first.
  EXPECT_EQ("Invalid msg signing key.", refusal([] { multisig_account(rct::rct2sk(rct::curveOrder()), fresh_secret()); }));

  const std::vector<crypto::public_key> signers = {fresh_point(), a.get_base_pubkey(), fresh_point()};
  auto rebuild = [&](std::uint32_t threshold, std::uint32_t rounds, const std::string& next) {
    return multisig_account(threshold, signers, base, crypto::null_skey, {fresh_secret()}, fresh_secret(),
                            fresh_point(), fresh_point(), rounds, {}, next);
  };
  EXPECT_EQ("multisig account: can't reconstruct account if its kex wasn't initialized",
            refusal([&] { rebuild(2, 0, ""); }));
  EXPECT_EQ("multisig account: tried to reconstruct account, but kex rounds complete counter is invalid.",
            refusal([&] { rebuild(2, 3 - 2 + 3, ""); }));
  EXPECT_EQ("multisig account: tried to reconstruct account, but kex rounds complete counter is invalid.",
            refusal([&] { rebuild(3, 3 - 3 + 3, ""); }));
  // N - M + 2: ready, offering the verification message of that round.
  const multisig_account ready = rebuild(2, 3 - 2 + 2, "");
  EXPECT_TRUE(ready.multisig_is_ready());
  const multisig_kex_msg verification(ready.get_next_kex_round_msg());
  EXPECT_EQ(3u, verification.get_round());
  EXPECT_EQ((std::vector<crypto::public_key>{ready.get_multisig_pubkey(), ready.get_common_pubkey()}),
            verification.get_msg_pubkeys());
  EXPECT_EQ("multisig account: tried to update kex, but kex is already complete.",
            refusal([&] { multisig_account(ready).kex_update({verification}, false); }));
  // Not past the main rounds: the given text stays, an empty one too.
  EXPECT_EQ("", rebuild(2, 1, "").get_next_kex_round_msg());
  EXPECT_EQ("kept as given", rebuild(2, 1, "kept as given").get_next_kex_round_msg());
  EXPECT_FALSE(rebuild(2, 1, "").main_kex_rounds_done());
  EXPECT_TRUE(rebuild(3, 1, "").main_kex_rounds_done());
  EXPECT_FALSE(rebuild(3, 1, "").multisig_is_ready());
}

TEST(multisig_account, groups_reach_the_model_keys)
{
  const std::pair<std::uint32_t, std::uint32_t> shapes[] = {{2, 2}, {3, 2}, {3, 3}, {2, 1}, {4, 2}, {5, 3}};
  for (const auto& shape : shapes)
    for (const bool rebuild : {false, true})
    {
      SCOPED_TRACE(std::to_string(shape.second) + "/" + std::to_string(shape.first) + (rebuild ? " rebuilt" : ""));
      group g(shape.first, shape.second);
      run_all_rounds(g, rebuild);
      expect_model_keys(g);
      for (const auto& a : g.accounts)
      {
        EXPECT_TRUE(a->multisig_is_ready());
        EXPECT_TRUE(a->get_kex_keys_to_origins_map().empty());
        EXPECT_EQ(binom(g.n - 1, g.n - g.m), a->get_multisig_privkeys().size());
      }
      // Any M members together hold every share, fewer do not always.
      std::set<std::string> all;
      for (const auto& a : g.accounts)
        for (const auto& k : sorted_hex(a->get_multisig_privkeys()))
          all.insert(k);
      EXPECT_EQ(binom(g.n, g.n - g.m + 1), all.size());
      if (g.m == 2)
        for (std::size_t i = 0; i < g.n; ++i)
          for (std::size_t j = i + 1; j < g.n; ++j)
          {
            std::set<std::string> pair;
            for (const auto* a : {g.accounts[i].get(), g.accounts[j].get()})
              for (const auto& k : sorted_hex(a->get_multisig_privkeys()))
                pair.insert(k);
            EXPECT_EQ(all, pair) << i << " " << j;
          }
    }
}

TEST(multisig_account, larger_groups_agree)
{
  for (const auto& shape : {std::make_pair(16u, 16u), std::make_pair(4u, 1u)})
  {
    group g(shape.first, shape.second);
    run_all_rounds(g, false);
    for (const auto& a : g.accounts)
      EXPECT_EQ(hex(g.accounts[0]->get_multisig_pubkey()), hex(a->get_multisig_pubkey()));
  }
}

TEST(multisig_account, a_failed_round_changes_nothing)
{
  // Round 1 of 2/3 with one signer's message missing: the copy had set the common key.
  group g(3, 2);
  const auto t1 = g.texts();
  std::vector<crypto::public_key> signers;
  for (const auto& t : t1)
    signers.push_back(multisig_kex_msg(t).get_signing_pubkey());
  {
    const std::string before = state_of(*g.accounts[0]);
    EXPECT_EQ("Number of unique other signers recommending pubkeys does not equal number of required other signers "
              "(kex round: 1, num signers found: 1, num signers required: 2).",
              refusal([&] { g.accounts[0]->initialize_kex(2, signers, {multisig_kex_msg(t1[1])}); }));
    EXPECT_EQ(before, state_of(*g.accounts[0]));
  }
  // The own round-1 message among the inputs changes nothing.
  multisig_account with_own(*g.accounts[1]);
  with_own.initialize_kex(2, signers, {multisig_kex_msg(t1[0]), multisig_kex_msg(t1[1]), multisig_kex_msg(t1[2])});
  g.start();
  EXPECT_EQ(hex(g.accounts[1]->get_common_privkey()), hex(with_own.get_common_privkey()));
  std::set<std::string> a_keys, b_keys;
  for (const auto& e : g.accounts[1]->get_kex_keys_to_origins_map())
    a_keys.insert(hex(static_cast<const crypto::public_key&>(e.first)));
  for (const auto& e : with_own.get_kex_keys_to_origins_map())
    b_keys.insert(hex(static_cast<const crypto::public_key&>(e.first)));
  EXPECT_EQ(a_keys, b_keys);

  // Round 2: wrong round, missing signer, a round-3 message.
  const auto t2 = g.texts();
  const crypto::secret_key& b1 = g.accounts[1]->get_base_privkey();
  const std::string before = state_of(*g.accounts[0]);
  struct row
  {
    const char* what;
    std::vector<multisig_kex_msg> msgs;
    std::string text;
  };
  const std::vector<row> rows = {
    {"one signer missing", {multisig_kex_msg(t2[1])},
     "A pubkey recommended by multisig kex messages had an unexpected number of recommendations."},
    {"round 3 while 2 is due", {multisig_kex_msg(3, b1, {fresh_point(), fresh_point()}, crypto::null_skey)},
     "Messages don't have the expected kex round number."},
    {"rounds 2 and 3", {multisig_kex_msg(t2[1]), multisig_kex_msg(3, b1, {fresh_point()}, crypto::null_skey)},
     "All messages must have the same kex round number."},
    {"no messages", {}, "At least one input message expected."},
  };
  for (const row& r : rows)
  {
    EXPECT_EQ(r.text, refusal([&] { g.accounts[0]->kex_update(r.msgs, false); })) << r.what;
    EXPECT_EQ(before, state_of(*g.accounts[0])) << r.what;
  }
  EXPECT_EQ("multisig account: tried to initialize kex, but already initialized",
            refusal([&] { g.accounts[0]->initialize_kex(2, signers, group::others(t1, 0)); }));

  // Verification round: the others announce this multisig key with another common key.
  g.round();
  const auto t3 = g.texts();
  const std::string before3 = state_of(*g.accounts[0]);
  std::vector<multisig_kex_msg> other_common;
  for (std::size_t j = 1; j < 3; ++j)
    other_common.emplace_back(3, g.accounts[j]->get_base_privkey(),
                              std::vector<crypto::public_key>{g.accounts[j]->get_multisig_pubkey(), fresh_point()},
                              crypto::null_skey);
  // Both others must name the same pair, so give one of them.
  EXPECT_EQ("Multisig post-kex round: expected common pubkey wasn't found in input messages.",
            refusal([&] {
              g.accounts[0]->kex_update({other_common[0], multisig_kex_msg(3, g.accounts[2]->get_base_privkey(),
                                                                              other_common[0].get_msg_pubkeys(),
                                                                              crypto::null_skey)},
                                        false);
            }));
  EXPECT_EQ(before3, state_of(*g.accounts[0]));
  EXPECT_EQ("Multisig post-kex round messages from other signers did not all contain two pubkeys.",
            refusal([&] {
              g.accounts[0]->kex_update({multisig_kex_msg(t3[0]), other_common[0],
                                         multisig_kex_msg(3, g.accounts[2]->get_base_privkey(),
                                                          other_common[0].get_msg_pubkeys(), crypto::null_skey)},
                                        false);
            }));
  EXPECT_EQ(before3, state_of(*g.accounts[0]));
  g.round();
  EXPECT_TRUE(g.accounts[0]->multisig_is_ready());
}

TEST(multisig_account, two_of_two_steps)
{
  group g(2, 2);
  g.start();
  for (const auto& a : g.accounts)
  {
    EXPECT_TRUE(a->main_kex_rounds_done());
    EXPECT_FALSE(a->multisig_is_ready());
    // The single share is the base key times its coefficient.
    ASSERT_EQ(1u, a->get_multisig_privkeys().size());
    EXPECT_EQ(hex(g.accounts[0]->get_multisig_pubkey()), hex(a->get_multisig_pubkey()));
  }
  g.round();
  for (const auto& a : g.accounts)
  {
    EXPECT_TRUE(a->multisig_is_ready());
    EXPECT_EQ("multisig account: tried to update kex, but kex is already complete.",
              refusal([&] { a->kex_update(group::others(g.texts(), 0), false); }));
  }
}

// Round checks of a round's messages, one rule at a time.
TEST(multisig_kex_rounds, evaluation_edges)
{
  group g(3, 2);
  const auto t1 = g.texts();
  std::vector<multisig_kex_msg> r1;
  for (const auto& t : t1)
    r1.emplace_back(t);
  const crypto::public_key me = g.accounts[0]->get_base_pubkey();
  const crypto::public_key a = r1[1].get_signing_pubkey(), b = r1[2].get_signing_pubkey();
  const std::vector<crypto::public_key> signers = {me, a, b};
  const crypto::secret_key outsider = fresh_secret();
  const multisig_kex_msg from_outsider(1, outsider, {}, fresh_secret());

  // Round 1: each other signer recommends itself; the own message adds nothing.
  for (const auto& msgs : {std::vector<multisig_kex_msg>{r1[1], r1[2]}, r1})
  {
    const auto map = multisig::evaluate_multisig_kex_round_msgs(me, 1, signers, msgs, {me}, false);
    ASSERT_EQ(2u, map.size());
    for (const auto& e : map)
    {
      const crypto::public_key& key = e.first;
      EXPECT_EQ(std::unordered_set<crypto::public_key>{key}, e.second);
      EXPECT_TRUE(key == a || key == b);
    }
  }

  g.start();
  const auto t2 = g.texts();
  std::vector<multisig_kex_msg> r2;
  for (const auto& t : t2)
    r2.emplace_back(t);
  std::vector<crypto::public_key> local;
  for (const auto& e : g.accounts[0]->get_kex_keys_to_origins_map())
    local.push_back(e.first);
  ASSERT_EQ(2u, local.size());
  {
    const auto map = multisig::evaluate_multisig_kex_round_msgs(me, 2, signers, r2, local, false);
    ASSERT_EQ(1u, map.size());
    EXPECT_EQ((std::unordered_set<crypto::public_key>{a, b}), map.begin()->second);
  }
  std::vector<crypto::public_key> extra_keys = r2[1].get_msg_pubkeys();
  extra_keys.push_back(fresh_point());
  const multisig_kex_msg with_extra(2, g.accounts[1]->get_base_privkey(), extra_keys, crypto::null_skey);
  const multisig_kex_msg outsider_r2(2, outsider, {fresh_point()}, crypto::null_skey);

  struct row
  {
    const char* what;
    std::function<void()> call;
    std::string text;
  };
  const std::vector<row> rows = {
    {"empty list", [&] { multisig::check_messages_round({}, 1); }, "At least one input message expected."},
    {"empty list, sanitize",
     [&] {
       multisig::multisig_keyset_map_memsafe_t out;
       multisig::multisig_kex_msgs_sanitize_pubkeys({}, {}, out);
     },
     "At least one input message expected."},
    {"rounds 2 and 3", [&] { multisig::check_messages_round({r2[1], multisig_kex_msg(3, outsider, {}, crypto::null_skey)}, 2); },
     "All messages must have the same kex round number."},
    {"other round", [&] { multisig::evaluate_multisig_kex_round_msgs(me, 2, signers, {r1[1], r1[2]}, {me}, false); },
     "Kex messages were for round [1], but expected round is [2]"},
    {"duplicate exclusions", [&] { multisig::evaluate_multisig_kex_round_msgs(me, 2, signers, r2, {local[0], local[0]}, false); },
     "Found duplicate pubkeys for exclusion unexpectedly."},
    {"unexpected signer, right counts",
     [&] { multisig::evaluate_multisig_kex_round_msgs(me, 1, signers, {r1[1], from_outsider}, {me}, false); },
     "Multisig kex message with unexpected signer encountered."},
    {"unexpected signer, wrong counts",
     [&] { multisig::evaluate_multisig_kex_round_msgs(me, 2, signers, {r2[1], r2[2], outsider_r2}, local, false); },
     "A pubkey recommended by multisig kex messages had an unexpected number of recommendations."},
    {"an extra key", [&] { multisig::evaluate_multisig_kex_round_msgs(me, 2, signers, {with_extra, r2[2]}, local, false); },
     "A pubkey recommended by multisig kex messages had an unexpected number of recommendations."},
    {"an extra key, forced", [&] { multisig::evaluate_multisig_kex_round_msgs(me, 2, signers, {with_extra, r2[2]}, local, true); },
     "A multisig signer recommended an unexpected number of pubkeys."},
    {"local keys miscounted", [&] { multisig::evaluate_multisig_kex_round_msgs(me, 1, signers, {r1[1], r1[2]}, {me, a}, false); },
     "Local account did not recommend expected number of multisig keys."},
    {"too few others", [&] { multisig::evaluate_multisig_kex_round_msgs(me, 1, signers, {r1[1]}, {me}, false); },
     "Number of unique other signers recommending pubkeys does not equal number of required other signers (kex "
     "round: 1, num signers found: 1, num signers required: 2)."},
    {"round past N - 2",
     [&] {
       multisig::evaluate_multisig_kex_round_msgs(me, 2, {me, a}, {multisig_kex_msg(2, g.accounts[1]->get_base_privkey(), {fresh_point()}, crypto::null_skey)},
                                                  {fresh_point()}, true);
     },
     "Bad num signers or round num (possibly numerical limits exceeded)."},
    {"forced, own round-2 message alone", [&] { multisig::evaluate_multisig_kex_round_msgs(me, 2, signers, {r2[0]}, local, true); },
     "Number of unique other signers recommending pubkeys does not equal number of required other signers (kex "
     "round: 2, num signers found: 0, num signers required: 1)."},
  };
  for (const row& r : rows)
    EXPECT_EQ(r.text, refusal(r.call)) << r.what;

  // Forced: one other signer of N - r is enough, single-origin keys pass.
  const auto forced = multisig::evaluate_multisig_kex_round_msgs(me, 2, signers, {r2[1]}, local, true);
  EXPECT_EQ(1u, forced.size());

  // Verification round.
  g.round();
  const auto t3 = g.texts();
  std::vector<multisig_kex_msg> r3;
  for (const auto& t : t3)
    r3.emplace_back(t);
  const auto pair = r3[1].get_msg_pubkeys();
  const multisig_kex_msg other_pair(3, g.accounts[2]->get_base_privkey(), {pair[0], fresh_point()}, crypto::null_skey);
  const multisig_kex_msg half_pair(3, g.accounts[2]->get_base_privkey(), {pair[0]}, crypto::null_skey);
  const multisig_kex_msg outsider_pair(3, outsider, pair, crypto::null_skey);
  const std::vector<row> post = {
    {"another pair", [&] { multisig::evaluate_multisig_post_kex_round_msgs(me, 3, signers, {r3[1], other_pair}, false); },
     "Multisig post-kex round messages from other signers did not all contain two pubkeys."},
    {"half a pair", [&] { multisig::evaluate_multisig_post_kex_round_msgs(me, 3, signers, {r3[1], half_pair}, false); },
     "Multisig post-kex round messages from other signers did not all recommend the same pubkey pair."},
    {"one other, not forced", [&] { multisig::evaluate_multisig_post_kex_round_msgs(me, 3, signers, {r3[1]}, false); },
     "Multisig post-kex round message origins don't line up with multisig signer set (num signers found: 2, num "
     "signers required: 3)."},
    {"own message alone, forced", [&] { multisig::evaluate_multisig_post_kex_round_msgs(me, 3, signers, {r3[0]}, true); },
     "Multisig post-kex round message origins don't line up with multisig signer set (num signers found: 1, num "
     "signers required: 2)."},
    {"unknown origin", [&] { multisig::evaluate_multisig_post_kex_round_msgs(me, 3, signers, {r3[1], outsider_pair}, true); },
     "An unknown origin recommended a multisig post-kex verification messsage."},
    {"other round", [&] { multisig::evaluate_multisig_post_kex_round_msgs(me, 4, signers, {r3[1], r3[2]}, false); },
     "Kex messages were for round [3], but expected round is [4]"},
  };
  for (const row& r : post)
    EXPECT_EQ(r.text, refusal(r.call)) << r.what;
  EXPECT_EQ(2u, multisig::evaluate_multisig_post_kex_round_msgs(me, 3, signers, {r3[1]}, true).size());
  EXPECT_EQ(2u, multisig::evaluate_multisig_post_kex_round_msgs(me, 3, signers, r3, false).size());
}

TEST(multisig_kex_rounds, forced_verification_needs_another_signer)
{
  group g(3, 2);
  g.start();
  g.round();
  const auto t3 = g.texts();
  multisig_account alone(*g.accounts[0]);
  const std::string before = state_of(alone);
  EXPECT_EQ("Multisig post-kex round message origins don't line up with multisig signer set (num signers found: 1, num "
            "signers required: 2).",
            refusal([&] { alone.kex_update({multisig_kex_msg(t3[0])}, true); }));
  EXPECT_EQ(before, state_of(alone));
  EXPECT_FALSE(alone.multisig_is_ready());
  alone.kex_update({multisig_kex_msg(t3[0]), multisig_kex_msg(t3[2])}, true);
  EXPECT_TRUE(alone.multisig_is_ready());
}

TEST(multisig_kex_rounds, one_of_n_last_round_needs_the_shared_key_from_each_signer)
{
  group g(3, 1);
  g.start();
  g.round(); // round 2 of K = 3
  const auto t3 = g.texts();
  for (const auto& t : t3)
    ASSERT_EQ(1u, multisig_kex_msg(t).get_msg_pubkeys().size());
  const crypto::public_key shared = multisig_kex_msg(t3[0]).get_msg_pubkeys()[0];
  EXPECT_EQ(hex(shared), hex(multisig_kex_msg(t3[1]).get_msg_pubkeys()[0]));
  const crypto::secret_key& b1 = g.accounts[1]->get_base_privkey();
  const crypto::secret_key outsider = fresh_secret();
  const std::string missing = "Number of unique other signers recommending pubkeys does not equal number of required "
                              "other signers (kex round: 3, num signers found: 1, num signers required: 2).";
  struct row
  {
    const char* what;
    std::vector<multisig_kex_msg> msgs;
    bool force;
    std::string text;
  };
  const std::vector<row> rows = {
    {"another key", {multisig_kex_msg(3, b1, {fresh_point()}, crypto::null_skey), multisig_kex_msg(t3[2])}, false,
     "A multisig signer recommended an unexpected number of pubkeys."},
    {"a second key", {multisig_kex_msg(3, b1, {shared, fresh_point()}, crypto::null_skey), multisig_kex_msg(t3[2])}, false,
     "A multisig signer recommended an unexpected number of pubkeys."},
    {"no key", {multisig_kex_msg(3, b1, {}, crypto::null_skey), multisig_kex_msg(t3[2])}, false,
     "A multisig signer recommended an unexpected number of pubkeys."},
    {"an outsider", {multisig_kex_msg(3, outsider, {shared}, crypto::null_skey), multisig_kex_msg(t3[2])}, false,
     "Multisig kex message with unexpected signer encountered."},
    {"one signer twice", {multisig_kex_msg(t3[1]), multisig_kex_msg(t3[1])}, false,
     "Multisig kex round holds more than one message from one signer."},
    {"one signer missing", {multisig_kex_msg(t3[1])}, false, missing},
    {"own message alone, forced", {multisig_kex_msg(t3[0])}, true,
     "Number of unique other signers recommending pubkeys does not equal number of required other signers (kex "
     "round: 3, num signers found: 0, num signers required: 1)."},
  };
  for (const row& r : rows)
  {
    multisig_account a(*g.accounts[0]);
    const std::string before = state_of(a);
    EXPECT_EQ(r.text, refusal([&] { a.kex_update(r.msgs, r.force); })) << r.what;
    EXPECT_EQ(before, state_of(a)) << r.what;
  }
  multisig_account forced(*g.accounts[0]);
  forced.kex_update({multisig_kex_msg(t3[1])}, true);
  EXPECT_TRUE(forced.main_kex_rounds_done());
  multisig_account with_own(*g.accounts[0]);
  with_own.kex_update({multisig_kex_msg(t3[0]), multisig_kex_msg(t3[1]), multisig_kex_msg(t3[2])}, false);
  g.round();
  EXPECT_EQ(hex(g.accounts[0]->get_multisig_pubkey()), hex(forced.get_multisig_pubkey()));
  EXPECT_EQ(hex(g.accounts[0]->get_multisig_pubkey()), hex(with_own.get_multisig_pubkey()));
  for (const auto& a : g.accounts)
    EXPECT_EQ(hex(g.accounts[0]->get_multisig_pubkey()), hex(a->get_multisig_pubkey()));
}

TEST(multisig_key_aggregation, rules)
{
  std::vector<crypto::public_key> keys = {fresh_point(), fresh_point(), fresh_point(), fresh_point()};
  std::vector<crypto::public_key> sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  std::vector<rct::key> coefficients;
  for (const auto& k : sorted)
    coefficients.push_back(multisig::compute_multisig_aggregation_coefficient(sorted, k));
  std::vector<crypto::public_key> changed = sorted;
  changed[0] = fresh_point();
  std::sort(changed.begin(), changed.end());
  for (std::size_t i = 0; i < sorted.size(); ++i)
    if (std::find(changed.begin(), changed.end(), sorted[i]) != changed.end())
    {
      EXPECT_FALSE(coefficients[i] == multisig::compute_multisig_aggregation_coefficient(changed, sorted[i]));
    }

  // The same set in any order: the same aggregate and the same weighted shares.
  std::vector<crypto::secret_key> shares = {fresh_secret(), fresh_secret()};
  std::vector<crypto::public_key> order_a = keys, order_b = {keys[3], keys[1], keys[0], keys[2]};
  std::vector<crypto::secret_key> shares_a = shares, shares_b = shares;
  const crypto::public_key agg_a = multisig::generate_multisig_aggregate_key(order_a, shares_a);
  const crypto::public_key agg_b = multisig::generate_multisig_aggregate_key(order_b, shares_b);
  EXPECT_EQ(hex(agg_a), hex(agg_b));
  EXPECT_EQ(sorted_hex(shares_a), sorted_hex(shares_b));

  EXPECT_EQ("Unexpected duplicate found in input list.", refusal([&] {
              std::vector<crypto::secret_key> s = {shares[0]};
              multisig::generate_multisig_aggregate_key({keys[0], public_of(shares[0])}, s);
            }));
  EXPECT_EQ("Unexpected duplicate found in input list.", refusal([&] {
              std::vector<crypto::secret_key> s;
              multisig::generate_multisig_aggregate_key({keys[0], keys[0]}, s);
            }));
  std::vector<crypto::secret_key> none;
  EXPECT_EQ(hex(identity_key()), hex(multisig::generate_multisig_aggregate_key({}, none)));
  EXPECT_EQ("Keys for aggregation coefficient aren't sorted.",
            refusal([&] { multisig::compute_multisig_aggregation_coefficient({sorted[1], sorted[0]}, sorted[0]); }));
  EXPECT_EQ("accepted", refusal([&] { multisig::compute_multisig_aggregation_coefficient({sorted[0], sorted[0]}, sorted[0]); }));
  EXPECT_EQ("Aggregation key expected to be in input keyset.",
            refusal([&] { multisig::compute_multisig_aggregation_coefficient(sorted, fresh_point()); }));

  // One share alone (1-of-N): a * P over the one-key list.
  std::vector<crypto::secret_key> one = {fresh_secret()};
  const crypto::public_key p = public_of(one[0]);
  const rct::key a = multisig::compute_multisig_aggregation_coefficient({p}, p);
  EXPECT_EQ(hex(rct::rct2pk(rct::scalarmultKey(rct::pk2rct(p), a))), hex(multisig::generate_multisig_aggregate_key({}, one)));
  EXPECT_EQ(hex(public_of(one[0])), hex(rct::rct2pk(rct::scalarmultKey(rct::pk2rct(p), a))));
}

TEST(multisig_key_derivation, common_key_round_keys_and_shares)
{
  const crypto::secret_key x = fresh_secret(), y = fresh_secret();
  crypto::secret_key c1, c2, c3;
  multisig::make_multisig_common_privkey({x, y}, c1);
  multisig::make_multisig_common_privkey({y, x}, c2);
  multisig::make_multisig_common_privkey({x, y, x}, c3);
  EXPECT_EQ(hex(c1), hex(c2));
  EXPECT_NE(hex(c1), hex(c3)) << "a repeated contribution is hashed twice";

  const crypto::secret_key b = fresh_secret();
  const crypto::public_key k1 = fresh_point(), k2 = fresh_point();
  multisig::multisig_keyset_map_memsafe_t in, out;
  in[memsafe(k1)] = {k1};
  in[memsafe(k2)] = {k1, k2};
  multisig::multisig_kex_make_round_keys(b, in, out);
  ASSERT_EQ(2u, out.size());
  for (const auto& [key, origins] : {std::make_pair(k1, std::unordered_set<crypto::public_key>{k1}),
                                     std::make_pair(k2, std::unordered_set<crypto::public_key>{k1, k2})})
  {
    // 8 * b * K, as the key derivation of the coin computes it.
    crypto::key_derivation d;
    ASSERT_TRUE(crypto::crypto_ops::generate_key_derivation(key, b, d));
    crypto::public_key as_key;
    std::memcpy(&as_key, &d, sizeof(d));
    const auto found = out.find(memsafe(as_key));
    ASSERT_NE(out.end(), found);
    EXPECT_EQ(origins, found->second);

    crypto::public_key share_pub;
    const crypto::secret_key share = multisig::calculate_multisig_keypair_from_derivation(found->first, share_pub);
    crypto::secret_key as_secret;
    std::memcpy(static_cast<void*>(&as_secret), &d, sizeof(d));
    EXPECT_EQ(hex(multisig::get_multisig_blinded_secret_key(as_secret)), hex(share));
    EXPECT_EQ(hex(public_of(share)), hex(share_pub));
  }
}

// At trace level nothing the key exchange logs or throws holds a message text or a key.
TEST(multisig_kex_rounds, no_text_or_key_in_logs_or_errors)
{
  log_capture logs("*:TRACE");
  group g(3, 2);
  std::vector<std::string> secrets_seen, errors;
  auto remember = [&](const group& gr) {
    for (const auto& t : gr.texts())
      secrets_seen.push_back(t);
    for (const auto& a : gr.accounts)
    {
      secrets_seen.push_back(hex(a->get_base_privkey()));
      secrets_seen.push_back(hex(a->get_base_common_privkey()));
      secrets_seen.push_back(hex(a->get_common_privkey()));
      for (const auto& k : a->get_multisig_privkeys())
        secrets_seen.push_back(hex(k));
      for (const auto& e : a->get_kex_keys_to_origins_map())
        secrets_seen.push_back(hex(static_cast<const crypto::public_key&>(e.first)));
    }
  };
  auto attempt = [&](auto&& f) {
    const std::string r = refusal(f);
    if (r != "accepted")
      errors.push_back(r);
  };
  remember(g);
  const auto t1 = g.texts();
  std::string cut = t1[1];
  cut[40] = cut[40] == '2' ? '3' : '2';
  attempt([&] { multisig_kex_msg m(cut); });
  attempt([&] { multisig_kex_msg m(t1[1].substr(0, 120)); });
  attempt([&] { multisig_kex_msg m("MultisigxV1" + t1[1].substr(11)); });
  g.start();
  remember(g);
  const auto t2 = g.texts();
  attempt([&] { multisig_account(*g.accounts[0]).kex_update({multisig_kex_msg(t2[1])}, false); });
  attempt([&] { multisig_account(*g.accounts[0]).kex_update({multisig_kex_msg(t2[0])}, true); });
  g.round();
  remember(g);
  attempt([&] { multisig_account(*g.accounts[0]).kex_update({multisig_kex_msg(g.texts()[0])}, true); });
  g.round();
  remember(g);
  ASSERT_GE(errors.size(), 5u);

  const std::string logged = logs.text();
  EXPECT_NE(std::string::npos, logged.find("multisig|ERROR|")) << "the refusals were logged";
  for (const auto& s : secrets_seen)
  {
    // A whole text, its base58 body in pieces, or a key in hex.
    std::vector<std::string> pieces = {s};
    if (s.rfind("Multisig", 0) == 0)
      for (std::size_t at = 13; at + 22 <= s.size(); at += 22)
        pieces.push_back(s.substr(at, 22));
    for (const auto& p : pieces)
    {
      EXPECT_EQ(std::string::npos, logged.find(p)) << p;
      for (const auto& e : errors)
        EXPECT_EQ(std::string::npos, e.find(p)) << e;
    }
  }
}
} // namespace kex_test
