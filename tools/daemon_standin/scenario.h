// What the stand-in answers: per path, or per JSON-RPC method on "/json_rpc",
// a queue of scripted replies. Each request takes the front reply; the last
// one stays and answers every later request.
//
// Scenario file (JSON):
//   {"routes": [
//     {"path": "/get_info", "replies": [ reply, ... ]},
//     {"method": "get_version", "replies": [ reply, ... ]}]}
// A reply:
//   "fields": [ typed entries ]   the reply tree (the "result" of a JSON-RPC call)
//   "status": "BUSY"              sets the tree's "status" string
//   "error": {"code": -14, "message": "..."}   JSON-RPC error member instead of "result"
//   "raw_hex" / "raw_text": "..." body bytes sent as they are
//   "http_status": 200, "reason": "OK", "content_type": "..."
//   "delay_ms": 0                 wait before answering
//   "truncate": n                 announce the full length, send n body bytes, close
//   "close": true                 close without answering
//   "chunked": true               chunked transfer coding
//   "charge": n                   credits this reply costs, in place of the route's cost
// Paid calls (see credit_bank.h) are on when the file has
//   "credits": {"diff", "credits_per_hash", "credits_paid", "cookie", "height",
//               "seed_height", "seed_hash", "next_seed_hash" (64 hex digits),
//               "hashing_blob" (hex), "top_hash", "balance",
//               "costs": {"/getblocks.bin": 10, "get_info": 1, ...}}
// A chain known by its block timestamps answers "/getblocks_by_height.bin" (unless a
// reply for that path is scripted) when the file has
//   "chain": {"height": n, "first_timestamp": t, "seconds_per_block": s,
//             "timestamps": [{"height": h, "timestamp": t}, ...]}
// block h has time first_timestamp + h * seconds_per_block unless listed; heights at or
// above n are refused with the status "Invalid height".
// The light-wallet server paths are answered from a fixture when the file has
//   "light_wallet": {"fixture": "file", "account_open": true}
// (a relative fixture name is taken from the scenario file's directory); a
// scripted reply for one of those paths replaces the fixture's answer, but the
// request's address and view key are checked all the same.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <boost/optional/optional.hpp>

#include "daemon_standin/credit_bank.h"
#include "daemon_standin/light_wallet_book.h"
#include "orvik/storages/portable_storage_tree.h"

namespace daemon_standin {

struct scripted_reply
{
  int http_status = 200;
  std::string reason;                 // empty: the usual phrase of the code
  std::string content_type;           // empty: by the body's encoding
  std::chrono::milliseconds delay{0};
  boost::optional<std::size_t> truncate_at;
  bool close_without_reply = false;
  bool chunked = false;
  orvik::serialization::section tree;
  boost::optional<std::string> status_text;
  boost::optional<std::string> raw_body;
  bool has_error = false;
  std::int64_t error_code = 0;
  std::string error_message;
  boost::optional<std::uint64_t> charge;
};

struct block_timeline
{
  std::uint64_t height = 0;
  std::uint64_t first_timestamp = 0;
  std::uint64_t seconds_per_block = 60;
  std::map<std::uint64_t, std::uint64_t> listed;

  std::uint64_t timestamp_at(std::uint64_t h) const
  {
    const auto it = listed.find(h);
    return it != listed.end() ? it->second : first_timestamp + h * seconds_per_block;
  }
};

// Routes and their queues; safe to use from several connection threads.
class scenario
{
public:
  scenario() = default;
  scenario(const scenario& other);
  scenario& operator=(const scenario& other);

  bool load_text(const std::string& json, std::string& error);
  bool load_file(const std::string& path, std::string& error);

  void add_path_reply(const std::string& path, scripted_reply reply);
  // Makes reply the only one for path, or with none lets the path fall back to
  // what answers it without a script.
  void set_path_reply(const std::string& path, boost::optional<scripted_reply> reply);
  void add_method_reply(const std::string& method, scripted_reply reply);

  // The reply for the next request, or nothing when the route has no script.
  boost::optional<scripted_reply> next_for_path(const std::string& path);
  boost::optional<scripted_reply> next_for_method(const std::string& method);
  bool has_method(const std::string& method) const;

  void set_chain(block_timeline chain);
  boost::optional<block_timeline> chain() const;

  void set_credits(credit_settings settings);
  boost::optional<credit_settings> credits() const;

  // Shared by copies of the scenario; null when it serves no light wallet.
  void set_light_wallet(std::shared_ptr<light_wallet_book> book);
  std::shared_ptr<light_wallet_book> light_wallet() const;

private:
  using queues = std::map<std::string, std::deque<scripted_reply>>;
  static boost::optional<scripted_reply> take(queues& q, const std::string& name);

  mutable std::mutex m_lock;
  queues m_paths;
  queues m_methods;
  boost::optional<credit_settings> m_credits;
  boost::optional<block_timeline> m_chain;
  std::shared_ptr<light_wallet_book> m_light_wallet;
  std::string m_directory; // of the file being loaded, for the names it gives
};

// Reads one reply object of a scenario; false with a message.
bool read_scripted_reply(const orvik::serialization::section& described, scripted_reply& out, std::string& error);

} // namespace daemon_standin
