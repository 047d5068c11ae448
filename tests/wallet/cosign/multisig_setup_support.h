// Multisig groups of separate engines with their own files: each signer is one engine, and
// the key-exchange messages pass between them only as texts.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "command_output.h"
#include "../support/engine_support.h"
#include "../support/files_support.h"
#include "orvik/hex.h"
#include "ringct/rctOps.h"
#include "../support/test_view.h"
#include "test_paths.h"
#include "wallet/engine/keys_unlocker.h"

namespace multisig_setup_test
{
using test_view = tools::vivero2::test_view;
using tools::vivero2;

// The text of what f throws, or "no exception".
inline std::string what_of(const std::function<void()>& f)
{
  try
  {
    f();
  }
  catch (const std::exception& e)
  {
    return e.what();
  }
  return "no exception";
}

inline bool contains(const std::string& text, const std::string& part)
{
  return text.find(part) != std::string::npos;
}

inline const orvik::wipeable_string& password()
{
  static const orvik::wipeable_string pw("multisig set-up");
  return pw;
}

template <typename T>
std::string hex(const T& v)
{
  return orvik::to_hex::string(orvik::as_byte_span(v));
}

inline std::string file_bytes(const std::string& path)
{
  std::string out;
  vivero2::load_from_file(path, out);
  return out;
}

inline bool exists(const std::string& path)
{
  boost::system::error_code ignored;
  return boost::filesystem::exists(path, ignored);
}

// The model's lines for a group of wallets: common private key, common public key, group
// spend key, then each wallet's sorted shares.
inline std::vector<std::string> model(const std::string& args)
{
  return test_support::command_output_lines(std::string(TAVREL_PYTHON) + " " +
                                            test_paths::source("tests/multisig/multisig_model.py") + " " + args);
}

struct signer
{
  std::string path; // empty: a wallet without files
  std::unique_ptr<vivero2> w;
  std::string spend_hex, view_hex;
  zazorededa::network_type net = zazorededa::TESTNET;
};

inline std::unique_ptr<vivero2> new_engine(zazorededa::network_type net = zazorededa::TESTNET)
{
  return engine_test::make_engine(net);
}

// How a new member keeps its secret keys between calls. Keys kept encrypted in memory (a
// new wallet's default) cost four slow hashes per unlock, most of what a set-up costs:
// cases that do not test that mode take the "ask-password 1" setting, which keeps them open.
enum class key_mode
{
  open,
  encrypted,
};

inline signer make_signer(const std::string& path, zazorededa::network_type net = zazorededa::TESTNET,
                          key_mode keys = key_mode::open)
{
  signer s;
  s.path = path;
  s.net = net;
  s.w = new_engine(net);
  // A small table: the primary account is relabelled at conversion and at the end.
  s.w->set_subaddress_lookahead(1, 2);
  // Set before the keys are first protected, so the keys file is written once, with it.
  if (keys == key_mode::open)
    test_view::ask_password(*s.w) = vivero2::prompt_before_actions;
  test_view::create(*s.w, path, password());
  tools::wallet_keys_unlocker unlock(*s.w, s.w->keeps_keys_encrypted(), password());
  s.spend_hex = hex(s.w->get_account().get_keys().m_spend_secret_key);
  s.view_hex = hex(s.w->get_account().get_keys().m_view_secret_key);
  return s;
}

inline void reopen(signer& s)
{
  s.w.reset();
  s.w = new_engine(s.net);
  s.w->load(s.path, password());
}

inline std::string first_message(vivero2& w)
{
  tools::wallet_keys_unlocker unlock(w, w.keeps_keys_encrypted(), password());
  return w.get_multisig_first_kex_msg();
}

inline std::vector<std::string> others(const std::vector<std::string>& all, std::size_t i)
{
  std::vector<std::string> out;
  for (std::size_t j = 0; j < all.size(); ++j)
    if (j != i)
      out.push_back(all[j]);
  return out;
}

inline bool is_identity(const crypto::public_key& k)
{
  return k == rct::rct2pk(rct::identity());
}

inline bool ready(vivero2& w)
{
  bool r = false;
  w.multisig(&r, nullptr, nullptr);
  return r;
}

// The spend secret key, view secret key, shares and address, as hex, read in clear.
inline std::string keys_in_memory(vivero2& w)
{
  tools::wallet_keys_unlocker unlock(w, w.keeps_keys_encrypted(), password());
  const auto& k = w.get_account().get_keys();
  std::string out = hex(k.m_spend_secret_key) + hex(k.m_view_secret_key) + hex(k.m_account_address);
  for (const auto& s : k.m_multisig_keys)
    out += hex(s);
  return out;
}

// Runs the whole set-up of an M-of-N group; each round's messages of every signer are
// gathered first and then handed to the others. Returns the exchange calls each signer made.
template <typename BetweenRounds>
unsigned set_up(std::vector<signer>& group, std::uint32_t m, BetweenRounds between_rounds)
{
  const std::size_t n = group.size();
  std::vector<std::string> messages;
  for (auto& s : group)
    messages.push_back(first_message(*s.w));
  std::vector<std::string> next(n);
  for (std::size_t i = 0; i < n; ++i)
    // The first signer is handed its own message too.
    next[i] = group[i].w->make_multisig(password(), i == 0 ? messages : others(messages, i), m);
  const unsigned main_rounds = static_cast<unsigned>(n - m + 1);
  unsigned calls = 0;
  for (;;)
  {
    for (auto& s : group)
    {
      const std::uint32_t passed = test_view::rounds_passed(*s.w);
      EXPECT_EQ(1u + calls, passed);
      EXPECT_EQ(passed < main_rounds, is_identity(s.w->get_account().get_keys().m_account_address.m_spend_public_key));
      EXPECT_EQ(passed < main_rounds, is_identity(test_view::address(*s.w).m_spend_public_key));
      EXPECT_EQ(passed == main_rounds + 1, ready(*s.w));
    }
    if (ready(*group[0].w) || calls > main_rounds)
      break;
    between_rounds(group);
    const std::vector<std::string> round = next;
    for (std::size_t i = 0; i < n; ++i)
      next[i] = group[i].w->exchange_multisig_keys(password(), others(round, i));
    ++calls;
  }
  for (const auto& text : next)
    EXPECT_FALSE(text.empty()) << "the last round still returns the verification message";
  return calls;
}

inline unsigned set_up(std::vector<signer>& group, std::uint32_t m)
{
  return set_up(group, m, [](std::vector<signer>&) {});
}

inline std::vector<signer> make_group(std::size_t n, const std::string& dir,
                                      zazorededa::network_type net = zazorededa::TESTNET,
                                      key_mode keys = key_mode::open)
{
  std::vector<signer> group;
  for (std::size_t i = 0; i < n; ++i)
    group.push_back(make_signer(dir.empty() ? std::string() : dir + "/s" + std::to_string(i), net, keys));
  return group;
}

// A finished group of each size, set up once per process with its own files and shared by
// the cases that only read it or put back what they change.
struct finished_group_record
{
  files_test::temp_dir dir;
  std::vector<signer> members;
  unsigned calls = 0; // exchange calls of its set-up
};

inline finished_group_record& finished(std::uint32_t m, std::size_t n)
{
  static std::map<std::pair<std::uint32_t, std::size_t>, std::unique_ptr<finished_group_record>> groups;
  auto& g = groups[{m, n}];
  if (!g)
  {
    g.reset(new finished_group_record);
    g->members = make_group(n, g->dir.path);
    g->calls = set_up(g->members, m);
  }
  return *g;
}
} // namespace multisig_setup_test
