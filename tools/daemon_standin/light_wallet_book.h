// The light-wallet server side of the stand-in: one account, its history,
// unspent outputs and ring candidates, all read from a fixture file (see
// tests/data/rpc/make_light_wallet_fixture.py).
//
// Every request that names an account must carry a standard address of the
// network and the 64-digit secret view key belonging to it: the view key's
// public key has to be the address's view key, else the request is refused
// with 403, as is an account the server has not opened. "/login" with
// "create_account" true opens it. Requests that are not JSON, or lack or
// garble the address or key, get 400.
//
// Replies are typed trees, each value of the kind the protocol gives it, so a
// client record reading a wrong kind or width fails against them.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "crypto/crypto_types.h"
#include "orvik/storages/portable_storage_tree.h"
#include "zazorededa_basic/zazorededa_basic.h"
#include "zazorededa_basic/zazorededa_config.h"

namespace daemon_standin {

class light_wallet_book
{
public:
  // The seven paths of the light-wallet protocol.
  static bool serves(const std::string& path);

  bool load_file(const std::string& path, std::string& error);
  bool load_text(const std::string& json, std::string& error);

  // Whether the fixture's account counts as opened; a closed one is opened by
  // its first "/login" asking for it.
  void set_account_open(bool open);
  std::string account_address() const;

  struct verdict
  {
    int http_status = 200; // not 200: a refusal, with text
    std::string text;
    orvik::serialization::section tree;
  };
  // Judges one request and builds the fixture's answer to it.
  verdict answer(const std::string& path, const std::string& body);

  // Transactions accepted by "/submit_raw_tx", as bytes.
  std::vector<std::string> submitted() const;

private:
  verdict check_account(const orvik::serialization::section& request, bool may_open, bool& opened_now);

  mutable std::mutex m_lock;
  zazorededa::network_type m_nettype = zazorededa::MAINNET;
  zazorededa::account_public_address m_address{};
  std::set<std::string> m_open; // address texts
  orvik::serialization::section m_address_txs;
  orvik::serialization::section m_unspent_outs;
  orvik::serialization::array_entry m_rct_candidates;   // traps first, then the others
  orvik::serialization::array_entry m_plain_candidates; // for m_plain_amount
  std::uint64_t m_plain_amount = 0;
  std::vector<std::string> m_submitted;
};

} // namespace daemon_standin
