// The one door to the daemon: every call the wallet makes to its daemon (and to
// a light-wallet server) goes through a daemon_door. It refuses while the wallet
// is offline, holds the engine's daemon lock from the balance read to the
// booking, signs paid requests, waits the one daemon timeout, maps a failed
// call and the daemon's statuses to the wallet errors and checks the cost.
// Callers add only what is their own: the request, the class a bad status
// raises, their reply checks and the expected cost.
//
// The door borrows the engine's connection, lock, credit state, client key and
// offline flag; the owner of those outlives it.
#pragma once

#include <chrono>
#include <cstdint>
#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "crypto/crypto_types.h"
#include "orvik/net/http_client.h"
#include "orvik/net/jsonrpc_structs.h"
#include "orvik/storages/http_abstract_invoke.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "rpc/rpc_payment_signature.h"
#include "wallet/daemon/daemon_link_mutex.h"
#include "wallet/daemon/wallet_rpc_helpers.h"
#include "wallet/errors/wallet_errors.h"

namespace tools
{
class NodeRPCProxy;
class light_wallet;

// How a request travels: a JSON body, a binary body (".bin" paths), or a
// JSON-RPC call of a method at "/json_rpc".
enum class daemon_body
{
  json,
  binary,
  json_rpc
};

// One call: where it goes and the names it is known by.
template <daemon_body body_form>
struct daemon_call
{
  static constexpr daemon_body body = body_form;
  const char* target;           // the path; for JSON-RPC the method
  const char* name;             // failures are raised under it
  const char* booked = nullptr; // the cost check's name; null: the target
  bool quick = false;           // a short lookup: the quick timeout
  bool coded = true;            // a JSON-RPC error raises its code; false: it counts as a failed call
  bool signs = true;            // false: sent with "client" empty, as a call the daemon never charges
};
using json_call = daemon_call<daemon_body::json>;
using bin_call = daemon_call<daemon_body::binary>;
using rpc_call = daemon_call<daemon_body::json_rpc>;

// What came back: whether the call went through, a JSON-RPC error's code (0: none),
// whether anything was sent at all (not while offline), and whether the whole request
// went out but no reply of the daemon's own came back, so the daemon may have acted on it.
struct daemon_outcome
{
  bool sent;
  std::int64_t error_code;
  bool attempted;
  bool reply_lost;
};

// While one lives on a thread, that thread's daemon calls give up by its deadline (each
// still gets a moment): the shell asks the daemon for every prompt it draws and must not
// hang on one that does not answer.
class daemon_wait_cap
{
public:
  explicit daemon_wait_cap(std::chrono::milliseconds limit) : m_outer(t_deadline)
  {
    const std::chrono::steady_clock::time_point mine = std::chrono::steady_clock::now() + limit;
    if (!t_deadline || mine < *t_deadline)
      t_deadline = mine;
  }
  ~daemon_wait_cap() { t_deadline = m_outer; }
  daemon_wait_cap(const daemon_wait_cap&) = delete;
  daemon_wait_cap& operator=(const daemon_wait_cap&) = delete;

  // What a wait of `wait` may be on this thread now.
  static std::chrono::milliseconds cap(std::chrono::milliseconds wait)
  {
    if (!t_deadline)
      return wait;
    const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(*t_deadline - std::chrono::steady_clock::now());
    return std::max(std::chrono::milliseconds(1), std::min(wait, left));
  }

private:
  std::optional<std::chrono::steady_clock::time_point> m_outer;
  static inline thread_local std::optional<std::chrono::steady_clock::time_point> t_deadline;
};

class daemon_door
{
public:
  // Every daemon call waits this long for its reply...
  static constexpr std::chrono::milliseconds daemon_rpc_timeout{210000};
  // ...but the shell's own lookups and the transaction fetches of proofs.
  static constexpr std::chrono::milliseconds quick_call_timeout{15000};
  // Every connection check waits this long for the connection to be made.
  static constexpr std::chrono::milliseconds daemon_connect_timeout{200000};

  // Passed as the cost of a call that is not booked.
  struct unbooked_t
  {
  };
  static constexpr unbooked_t unbooked{};

  daemon_door(orvik::net_utils::http::abstract_http_client& http_client, daemon_link_mutex& daemon_lock,
              rpc_payment_state_t& credit_state, const crypto::secret_key& client_key, const bool& offline)
    : m_http(http_client), m_lock(daemon_lock), m_credits(&credit_state), m_client_key(&client_key),
      m_offline(offline)
  {
  }
  // A door that only carries (the light-wallet server's): it neither signs nor books.
  daemon_door(orvik::net_utils::http::abstract_http_client& http_client, daemon_link_mutex& daemon_lock,
              const bool& offline)
    : m_http(http_client), m_lock(daemon_lock), m_credits(nullptr), m_client_key(nullptr), m_offline(offline)
  {
  }

  // The daemon lock (recursive), for a caller that must see several steps as one.
  std::unique_lock<daemon_link_mutex> hold() const { return std::unique_lock<daemon_link_mutex>(m_lock); }
  bool offline() const { return m_offline; }
  // REQUIRES: a door that books. Read and written under hold().
  rpc_payment_state_t& credit_state() const { return *m_credits; }
  // REQUIRES: a door that signs.
  std::string client_signature() const { return zazorededa::make_rpc_payment_signature(*m_client_key); }

  // Fills "client" of a request the daemon may charge for; others go unsigned.
  template <typename request_t>
  void sign(request_t& req) const
  {
    if constexpr (std::is_base_of<zazorededa::rpc_signed_request_base, request_t>::value)
      req.client = client_signature();
  }

  // Books one paid call under the lock (see check_rpc_cost).
  void book(const char* call, std::uint64_t post_call_credits, std::uint64_t pre_call_credits, double expected_cost,
            const char* category = "default") const
  {
    const std::lock_guard<daemon_link_mutex> lock(m_lock);
    check_rpc_cost(*m_credits, call, post_call_credits, pre_call_credits, expected_cost, category);
  }

  // A call with the caller's own judgement. Under the lock: notes the balance,
  // signs, sends and hands the outcome to judge, which throws on a failure and
  // returns whether to book; then books cost. Offline nothing is sent: judge sees
  // a failed call and nothing is booked.
  // cost: a number, a callable giving one (run after judge, so it may check the
  // reply first), or unbooked.
  template <daemon_body body, typename request_t, typename response_t, typename judge_t, typename cost_t>
  void call_judged(const daemon_call<body>& call, request_t& req, response_t& res, judge_t&& judge,
                   cost_t&& cost) const
  {
    const std::lock_guard<daemon_link_mutex> lock(m_lock);
    if (m_offline)
    {
      judge(daemon_outcome{false, 0, false, false});
      return;
    }
    const std::uint64_t pre_call_credits = m_credits ? m_credits->credits : 0;
    if (m_client_key && call.signs)
      sign(req);
    orvik::json_rpc::error error{};
    const bool sent = send(call, req, res, &error);
    if (!judge(daemon_outcome{sent, call.coded ? static_cast<std::int64_t>(error.code) : 0, true, reply_lost(sent)}))
      return;
    if constexpr (!std::is_same<std::decay_t<cost_t>, unbooked_t>::value &&
                  std::is_base_of<zazorededa::rpc_access_response_base, response_t>::value)
    {
      double expected;
      if constexpr (std::is_arithmetic<std::decay_t<cost_t>>::value)
        expected = static_cast<double>(cost);
      else
        expected = static_cast<double>(cost());
      check_rpc_cost(*m_credits, call.booked ? call.booked : call.target, res.credits, pre_call_credits, expected);
    }
  }

  // A paid call: as call_judged, where a failed call, an empty status, "BUSY" and
  // "PAYMENT REQUIRED" raise the wallet errors under call.name (offline as a failed
  // call) and any other status but "OK" calls refuse(), which throws the caller's
  // class (the generic RPC error if it returns).
  template <daemon_body body, typename request_t, typename response_t, typename refuse_t, typename cost_t>
  void call(const daemon_call<body>& call, request_t& req, response_t& res, refuse_t&& refuse, cost_t&& cost) const
  {
    call_judged(
      call, req, res,
      [&](const daemon_outcome& outcome) {
        throw_on_rpc_response_error(outcome.sent, outcome.error_code, res.status, call.name);
        if (res.status != zazorededa::CORE_RPC_STATUS_OK)
        {
          refuse();
          WALLET_THROW(error::wallet_generic_rpc_error, call.name, res.status);
        }
        return true;
      },
      std::forward<cost_t>(cost));
  }

private:
  // The daemon folder's own callers carry their requests and judge the replies themselves.
  friend class NodeRPCProxy;
  friend class light_wallet;

  // Transport only: false while offline (nothing is sent); otherwise sends under
  // the lock with the call's timeout and says whether a reply was read. error, if
  // given, receives a JSON-RPC error member. Neither signs nor books.
  template <daemon_body body, typename request_t, typename response_t>
  bool send(const daemon_call<body>& call, const request_t& req, response_t& res,
            orvik::json_rpc::error* error = nullptr) const
  {
    const std::lock_guard<daemon_link_mutex> lock(m_lock);
    if (m_offline)
      return false;
    const std::chrono::milliseconds timeout = daemon_wait_cap::cap(call.quick ? quick_call_timeout : daemon_rpc_timeout);
    if constexpr (body == daemon_body::json)
      return orvik::net_utils::invoke_http_json(call.target, req, res, m_http, timeout, "POST");
    else if constexpr (body == daemon_body::binary)
      return orvik::net_utils::invoke_http_bin(call.target, req, res, m_http, timeout, "POST");
    else
    {
      orvik::json_rpc::error ignored{};
      return orvik::net_utils::invoke_http_json_rpc("/json_rpc", call.target, req, res, error ? *error : ignored,
                                                    m_http, timeout, "POST", "0");
    }
  }

  // After send: a reply that is not the peer's parsed answer (cut, late, a proxy's page, a
  // body that does not parse) after the whole request went out says nothing of what it did.
  bool reply_lost(bool sent) const { return !sent && (m_http.reply_lost() || m_http.request_went_out()); }

  orvik::net_utils::http::abstract_http_client& m_http;
  daemon_link_mutex& m_lock;
  rpc_payment_state_t* m_credits;
  const crypto::secret_key* m_client_key;
  const bool& m_offline;
};

// What the paid-call code borrows from the wallet engine: its door to the daemon
// and its node proxy. The engine owns both and outlives the borrower.
struct engine_links
{
  daemon_door& door;
  NodeRPCProxy& node_rpc_proxy;
};
} // namespace tools
