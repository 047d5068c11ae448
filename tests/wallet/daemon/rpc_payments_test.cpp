// Paid calls on the engine's side and credit mining against the stand-in
// daemon, which hashes every submitted nonce itself with the proof-of-work hash
// of the blob's major version before it pays for it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

#include "crypto/crypto.h"
#include "log_capture.h"
#include "rpc/core_rpc_server_error_codes.h"
#include "../support/rpc_client_rig.h"
#include "wallet/daemon/node_rpc_proxy.h"
#include "wallet/errors/wallet_errors.h"
#include "wallet/daemon/wallet_rpc_payments.h"
#include "zazorededa_basic/difficulty.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

using namespace rpc_client_test;
using daemon_standin::credit_bank;
using daemon_standin::credit_settings;

namespace {

constexpr std::uint64_t no_target = std::numeric_limits<std::uint64_t>::max();

// A real block hashing blob: one-byte version varints and a five-byte
// timestamp put the nonce at bytes 39 to 42.
std::string block_blob(std::uint8_t major, char fill = 1)
{
  zazorededa::block b;
  b.major_version = major;
  b.minor_version = major;
  b.timestamp = 1700000000;
  for (int i = 0; i < 32; ++i)
    b.prev_id.data[i] = char(i + fill);
  return zazorededa::get_block_hashing_blob(b);
}

credit_settings terms(std::uint8_t major, std::uint64_t diff)
{
  credit_settings s;
  s.diff = diff;
  s.credits_per_hash = 100;
  s.cookie = 1;
  s.height = 2345;
  s.seed_height = 2048;
  std::memset(s.seed_hash.data, 0x5a, sizeof(s.seed_hash.data));
  s.hashing_blob = block_blob(major);
  s.top_hash = "top-1";
  return s;
}

daemon_standin::scenario with_credits(const credit_settings& s)
{
  daemon_standin::scenario script;
  script.set_credits(s);
  return script;
}

struct mining_rig : daemon_rig
{
  crypto::public_key pub{};
  crypto::secret_key key{};
  tools::NodeRPCProxy proxy{http, state, daemon_lock};
  bool offline = false;
  tools::daemon_door door{http, daemon_lock, state, key, offline};
  tools::rpc_payments payments{tools::engine_links{door, proxy}};
  std::vector<std::string> errors;
  std::vector<unsigned> pauses;

  explicit mining_rig(daemon_standin::scenario script) : daemon_rig(std::move(script))
  {
    crypto::generate_keys(pub, key);
    proxy.set_client_secret_key(key);
    proxy.set_clock([this] { return clock.load(); });
    payments.set_sleeper([this](unsigned ms) { pauses.push_back(ms); });
  }
  explicit mining_rig(const credit_settings& s) : mining_rig(with_credits(s)) {}

  credit_bank& bank() { return *server->credits(); }

  // Runs a search of `passes` passes (on_continue stops it after that many).
  bool search(unsigned passes, std::uint32_t threads = 4, std::function<bool(std::uint64_t)> found = {},
              std::uint64_t target = no_target, std::function<void(std::uint32_t)> before_pass = {})
  {
    unsigned pass = 0;
    return payments.search_for_rpc_payment(
      target, threads, [](std::uint64_t, std::uint64_t) { return true; },
      [&](std::uint32_t hashes) {
        if (before_pass)
          before_pass(hashes);
        return pass++ < passes;
      },
      found ? found : [](std::uint64_t) { return true; },
      [this](const std::string& e) { errors.push_back(e); });
  }

  std::vector<std::uint32_t> submitted() const
  {
    std::vector<std::uint32_t> out;
    for (const auto& s : server->credits()->submissions())
      out.push_back(s.nonce);
    return out;
  }
  std::vector<std::int64_t> codes() const
  {
    std::vector<std::int64_t> out;
    for (const auto& s : server->credits()->submissions())
      out.push_back(s.code);
    return out;
  }
};

// Which of the nonces meet diff, by the stand-in's own hashing.
std::vector<std::uint32_t> meeting(const credit_settings& s, const std::vector<std::uint32_t>& nonces)
{
  std::vector<std::uint32_t> out;
  for (std::uint32_t n : nonces)
  {
    crypto::hash h{};
    EXPECT_TRUE(credit_bank::hash_with_nonce(s.hashing_blob, n, s.seed_hash, s.height, h));
    if (zazorededa::check_hash(h, zazorededa::difficulty_type(s.diff)))
      out.push_back(n);
  }
  return out;
}

const std::vector<std::uint32_t> first_two_batches = {4, 3, 2, 1, 8, 7, 6, 5};

} // namespace

TEST(credit_mining, batches_count_down_from_the_reserved_top_and_each_version_hashes_its_own_way)
{
  // 16 and 12: RandomX under the seed; 10: CryptoNight variant 4 with the height;
  // 7: variant 1; 6 and 1: variant 0.
  for (std::uint8_t major : {16, 12, 10, 7, 6, 1})
  {
    SCOPED_TRACE(int(major));
    const credit_settings s = terms(major, 2);
    const std::vector<std::uint32_t> expected = meeting(s, first_two_batches);
    // The difficulty must sort the nonces for this to show the hash is the daemon's.
    ASSERT_FALSE(expected.empty());
    ASSERT_LT(expected.size(), first_two_batches.size());
    mining_rig r(s);
    tools::rpc_payment_nonce_counter() = 0;
    std::vector<std::uint64_t> gains;
    EXPECT_TRUE(r.search(2, 4, [&](std::uint64_t g) {
      gains.push_back(g);
      return true;
    }));
    EXPECT_EQ(expected, r.submitted());
    EXPECT_EQ(std::vector<std::int64_t>(expected.size(), 0), r.codes());
    EXPECT_EQ(std::vector<std::uint64_t>(expected.size(), 100), gains);
    EXPECT_EQ(100 * expected.size(), r.state.credits);
    EXPECT_EQ(8u, tools::rpc_payment_nonce_counter().load());
    EXPECT_TRUE(r.errors.empty()) << r.errors.front();
    for (const auto& sub : r.bank().submissions())
      EXPECT_EQ(1u, sub.cookie);
  }
}

TEST(credit_mining, every_nonce_of_a_batch_is_tried_in_order_and_the_counter_wraps)
{
  const credit_settings s = terms(6, 1);
  {
    mining_rig r(s);
    tools::rpc_payment_nonce_counter() = 0;
    std::vector<std::uint32_t> seen;
    EXPECT_TRUE(r.search(2, 4, {}, no_target, [&](std::uint32_t h) { seen.push_back(h); }));
    EXPECT_EQ(first_two_batches, r.submitted());
    EXPECT_EQ(std::vector<std::int64_t>(8, 0), r.codes());
    EXPECT_EQ((std::vector<std::uint32_t>{0, 4, 8}), seen); // hashes so far, before each pass
  }
  {
    mining_rig r(s);
    tools::rpc_payment_nonce_counter() = 4294967294u;
    EXPECT_TRUE(r.search(1));
    EXPECT_EQ((std::vector<std::uint32_t>{2, 1, 0, 4294967295u}), r.submitted());
    EXPECT_EQ(std::vector<std::int64_t>(4, 0), r.codes());
    EXPECT_EQ(2u, tools::rpc_payment_nonce_counter().load());
  }
}

TEST(credit_mining, on_found_false_ends_the_batch_only)
{
  mining_rig r(terms(6, 1));
  tools::rpc_payment_nonce_counter() = 0;
  EXPECT_TRUE(r.search(2, 4, [](std::uint64_t) { return false; }));
  EXPECT_EQ((std::vector<std::uint32_t>{4, 8}), r.submitted());
}

TEST(credit_mining, a_wrong_credit_ends_the_search_with_false)
{
  credit_settings s = terms(6, 1);
  s.credits_paid = 60;
  mining_rig r(s);
  tools::rpc_payment_nonce_counter() = 0;
  unsigned found = 0;
  EXPECT_FALSE(r.search(3, 4, [&](std::uint64_t) { return ++found, true; }));
  EXPECT_EQ(0u, found);
  EXPECT_EQ((std::vector<std::uint32_t>{4}), r.submitted());
  EXPECT_EQ((std::vector<std::string>{"Found nonce, but daemon did not credit us with the expected amount"}), r.errors);
  EXPECT_EQ(60u, r.state.credits);
}

TEST(credit_mining, refused_submissions_are_reported_and_the_search_goes_on)
{
  // The daemon wants more for a submission than the balance will ever hold.
  credit_settings s = terms(6, 1);
  s.costs = {{"rpc_access_submit_nonce", 1000000000000ull}};
  {
    mining_rig r(s);
    tools::rpc_payment_nonce_counter() = 0;
    EXPECT_TRUE(r.search(2));
    EXPECT_EQ(first_two_batches, r.submitted());
    ASSERT_EQ(8u, r.errors.size());
    for (const std::string& e : r.errors)
      EXPECT_EQ("Found nonce, but daemon errored out with: 'payment required', continuing", e);
    EXPECT_EQ(0u, r.state.credits);
  }
  {
    // Nonces the daemon has already paid for come back as a JSON-RPC error.
    s.costs.clear();
    mining_rig r(s);
    tools::rpc_payment_nonce_counter() = 0;
    EXPECT_TRUE(r.search(1));
    tools::rpc_payment_nonce_counter() = 0;
    EXPECT_TRUE(r.search(2));
    EXPECT_EQ((std::vector<std::int64_t>{0, 0, 0, 0, -17, -17, -17, -17, 0, 0, 0, 0}), r.codes());
    ASSERT_EQ(4u, r.errors.size());
    EXPECT_EQ(std::string("Found nonce, but daemon errored out with error -17: ") +
                zazorededa::get_rpc_server_error_message(-17) + ", continuing",
              r.errors[0]);
    EXPECT_EQ(800u, r.state.credits);
  }
}

TEST(credit_mining, a_new_top_hash_fetches_the_blob_again)
{
  const credit_settings s = terms(6, 1);
  mining_rig r(s);
  r.state.top_hash = "top-1";
  tools::rpc_payment_nonce_counter() = 0;
  const std::string other_blob = block_blob(6, 9);
  std::vector<std::size_t> info_calls;
  EXPECT_TRUE(r.search(3, 4, {}, no_target, [&](std::uint32_t hashes) {
    info_calls.push_back(r.calls("rpc_access_info").size());
    if (hashes == 4)
      r.bank().set_top_hash("top-2"); // the chain moved on: the next reply says so
    if (hashes == 8)
      r.bank().set_blob(other_blob, 2, "top-2");
  }));
  // One fetch at the start; the unchanged top hash of the first batch's
  // replies keeps the cache; the new one makes the third pass fetch again.
  EXPECT_EQ((std::vector<std::size_t>{1, 1, 1, 2}), info_calls);
  const auto subs = r.bank().submissions();
  ASSERT_EQ(12u, subs.size());
  for (std::size_t i = 0; i < subs.size(); ++i)
  {
    SCOPED_TRACE(i);
    EXPECT_EQ(0, subs[i].code);
    EXPECT_EQ(i < 8 ? 1u : 2u, subs[i].cookie);
  }
  crypto::hash h{};
  ASSERT_TRUE(credit_bank::hash_with_nonce(other_blob, subs[8].nonce, s.seed_hash, s.height, h));
  EXPECT_EQ(0, std::memcmp(h.data, subs[8].hash.data, 32));
  EXPECT_EQ("top-2", r.state.top_hash);
  EXPECT_FALSE(r.state.stale);
}

TEST(credit_mining, a_batch_with_a_failed_hash_is_not_tested)
{
  mining_rig r(terms(6, 1));
  tools::rpc_payment_nonce_counter() = 0;
  r.payments.set_pow_hasher([](const zazorededa::blobdata& blob, const crypto::hash& seed, std::uint64_t height,
                               crypto::hash& out) {
    std::uint32_t nonce = 0;
    std::memcpy(&nonce, blob.data() + 39, 4);
    if (nonce == 3)
      throw std::runtime_error("no hashing state");
    tools::rpc_payment_pow_hash(blob, seed, height, out);
  });
  std::vector<std::uint32_t> seen;
  EXPECT_TRUE(r.search(2, 4, {}, no_target, [&](std::uint32_t h) { seen.push_back(h); }));
  // The zero slot would meet any difficulty; nothing of that batch goes out.
  EXPECT_EQ((std::vector<std::uint32_t>{8, 7, 6, 5}), r.submitted());
  EXPECT_EQ((std::vector<std::string>{"Failed to hash a batch of nonces, trying again"}), r.errors);
  EXPECT_EQ((std::vector<unsigned>{1000}), r.pauses);
  EXPECT_EQ((std::vector<std::uint32_t>{0, 0, 4}), seen);
}

// A refresh that fails on a short blob leaves it in the proxy's cache; with
// the wall clock stepped back the cache still counts as fresh, and the search
// gets that blob. It is reported, the search waits and tries again, and no
// hash is counted for the pass.
// A refused refresh must not leave half of itself in the cache: a plain read inside the
// refresh interval still gets the last whole answer, and the search keeps its blob (the
// search's own short-blob check is then only a guard behind the proxy's).
TEST(credit_mining, a_refused_refresh_keeps_the_terms_cached_before)
{
  const credit_settings s = terms(6, 1);
  mining_rig r(s);
  r.state.top_hash = "top-1";
  const std::time_t start = r.clock.load();
  struct terms_read
  {
    bool required = false;
    std::uint64_t credits = 0, diff = 0, per_hash = 0, height = 0, seed_height = 0;
    zazorededa::blobdata blob;
    crypto::hash seed{}, next_seed{};
    std::uint32_t cookie = 0;
  };
  auto read = [&](bool mining, terms_read& t) {
    return r.proxy
      .get_rpc_payment_info(mining, t.required, t.credits, t.diff, t.per_hash, t.blob, t.height, t.seed_height,
                            t.seed, t.next_seed, t.cookie)
      .value_or("none");
  };
  terms_read before;
  ASSERT_EQ("none", read(true, before));
  ASSERT_EQ(s.hashing_blob.size(), before.blob.size());

  log_capture logs("*:FATAL,wallet.rpc:ERROR,wallet.vivero2.rpc_payments:ERROR");
  r.bank().set_blob(s.hashing_blob.substr(0, 42), 7, "top-2");
  r.clock = start + 10;
  terms_read refused;
  EXPECT_EQ("Invalid hashing blob", read(true, refused));
  // Not yet due for a plain read: the cache answers, and it holds the earlier whole answer.
  terms_read after;
  EXPECT_EQ("none", read(false, after));
  EXPECT_EQ(before.blob, after.blob);
  EXPECT_EQ(before.cookie, after.cookie);
  EXPECT_EQ(before.diff, after.diff);
  EXPECT_EQ(before.height, after.height);

  // The search never sees the short blob.
  r.bank().set_blob(s.hashing_blob, 1, "top-1");
  tools::rpc_payment_nonce_counter() = 0;
  EXPECT_TRUE(r.search(2));
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(0u, logs.count("Bad hashing blob from daemon"));
}

TEST(credit_mining, nothing_is_searched_without_need)
{
  {
    // No difficulty: no payment required.
    mining_rig r(terms(6, 0));
    bool started = false;
    EXPECT_TRUE(r.payments.search_for_rpc_payment(
      no_target, 4, [&](std::uint64_t, std::uint64_t) { return started = true; },
      [](std::uint32_t) { return true; }, [](std::uint64_t) { return true; }, {}));
    EXPECT_FALSE(started);
    EXPECT_FALSE(r.payments.daemon_requires_payment());
  }
  {
    // The balance is already at the target.
    credit_settings s = terms(6, 1);
    s.initial_balance = 500;
    mining_rig r(s);
    r.state.credits = 500;
    EXPECT_TRUE(r.payments.daemon_requires_payment());
    bool started = false;
    EXPECT_TRUE(r.payments.search_for_rpc_payment(
      500, 4, [&](std::uint64_t, std::uint64_t) { return started = true; }, [](std::uint32_t) { return true; },
      [](std::uint64_t) { return true; }, {}));
    EXPECT_FALSE(started);
  }
  {
    // The shell declines at the daemon's price; then the target is reached mid-search.
    mining_rig r(terms(6, 1));
    std::uint64_t seen_diff = 0, seen_per_hash = 0;
    EXPECT_TRUE(r.payments.search_for_rpc_payment(
      no_target, 4,
      [&](std::uint64_t d, std::uint64_t p) {
        seen_diff = d;
        seen_per_hash = p;
        return false;
      },
      [](std::uint32_t) { return true; }, [](std::uint64_t) { return true; }, {}));
    EXPECT_EQ(1u, seen_diff);
    EXPECT_EQ(100u, seen_per_hash);
    EXPECT_TRUE(r.submitted().empty());
    r.clock += 10; // the mining read refreshes after 10 s
    tools::rpc_payment_nonce_counter() = 0;
    unsigned passes = 0;
    EXPECT_TRUE(r.payments.search_for_rpc_payment(
      300, 4, [](std::uint64_t, std::uint64_t) { return true; }, [&](std::uint32_t) { return ++passes < 10; },
      [](std::uint64_t) { return true; }, {}));
    EXPECT_EQ(2u, passes); // the second pass finds the balance at 400
    EXPECT_EQ(4u, r.submitted().size());
  }
}

TEST(credit_mining, payment_info_gives_the_books_balance_even_when_the_daemon_is_unreachable)
{
  mining_rig r(daemon_standin::scenario{}); // no credits: rpc_access_info is unknown to it
  r.state.credits = 42;
  bool required = true;
  std::uint64_t credits = 0, diff = 0, per_hash = 0, height = 0, seed_height = 0;
  zazorededa::blobdata blob;
  crypto::hash seed{}, next{};
  std::uint32_t cookie = 0;
  EXPECT_FALSE(r.payments.get_rpc_payment_info(false, required, credits, diff, per_hash, blob, height, seed_height,
                                               seed, next, cookie));
  EXPECT_EQ(42u, credits);
  EXPECT_FALSE(r.payments.daemon_requires_payment());
  bool started = false;
  EXPECT_TRUE(r.payments.search_for_rpc_payment(
    no_target, 4, [&](std::uint64_t, std::uint64_t) { return started = true; }, [](std::uint32_t) { return true; },
    [](std::uint64_t) { return true; }, {}));
  EXPECT_FALSE(started);
}

namespace {
struct submission_case
{
  const char* what;
  scripted_reply answer;
  const char* thrown; // what() of the exception; null: success
  std::uint64_t gained;
};
} // namespace

TEST(credit_mining, a_submission_is_judged_before_the_books_change)
{
  auto with_error = [](std::int64_t code) {
    scripted_reply a;
    a.has_error = true;
    a.error_code = code;
    a.error_message = "refused";
    return a;
  };
  const submission_case cases[] = {
    {"credited", reply({{"credits", std::uint64_t(150)}, {"top_hash", std::string("t")}}), nullptr, 50},
    {"unchanged balance", reply({{"credits", std::uint64_t(100)}, {"top_hash", std::string("t")}}), nullptr, 0},
    {"balance went down", reply({{"credits", std::uint64_t(99)}}), "RPC payment did not increase balance", 0},
    {"busy", reply({{"credits", std::uint64_t(150)}}, "BUSY"), "daemon is busy", 0},
    {"payment required", reply({{"credits", std::uint64_t(150)}}, "PAYMENT REQUIRED"), "payment required", 0},
    {"empty status", reply({{"credits", std::uint64_t(150)}}, ""), "no connection to daemon", 0},
    {"other status", reply({{"credits", std::uint64_t(150)}}, "Failed"),
     "error in rpc_access_submit_nonce RPC: Failed", 0},
    {"coded error", with_error(-16), "error -16 in rpc_access_submit_nonce RPC: Payment too low", 0},
  };
  for (const submission_case& c : cases)
  {
    SCOPED_TRACE(c.what);
    daemon_standin::scenario script;
    script.add_method_reply("rpc_access_submit_nonce", c.answer);
    mining_rig r(std::move(script));
    r.state.credits = 100;
    r.state.top_hash = "t";
    r.state.stale = false;
    std::uint64_t gained = 7, balance = 7;
    if (c.thrown)
    {
      try
      {
        r.payments.make_rpc_payment(5, 6, gained, balance);
        ADD_FAILURE() << "no exception";
      }
      catch (const std::exception& e)
      {
        EXPECT_EQ(c.thrown, std::string(e.what()));
      }
      EXPECT_EQ(100u, r.state.credits);
      EXPECT_EQ(7u, gained);
    }
    else
    {
      EXPECT_TRUE(r.payments.make_rpc_payment(5, 6, gained, balance));
      EXPECT_EQ(c.gained, gained);
      EXPECT_EQ(100 + c.gained, balance);
      EXPECT_EQ(balance, r.state.credits);
    }
    EXPECT_FALSE(r.state.stale);
    const auto sent = r.calls("rpc_access_submit_nonce");
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(5u, number_of(sent[0].params(), "nonce"));
    EXPECT_EQ(6u, number_of(sent[0].params(), "cookie"));
    EXPECT_EQ(208u, text_of(sent[0].params(), "client").size());
  }
}

TEST(credit_mining, the_books_are_written_before_the_daemon_lock_is_let_go)
{
  // A slow answer to a submission; meanwhile a command waits for the daemon lock.
  daemon_standin::scenario script;
  scripted_reply answer = reply({{"credits", std::uint64_t(250)}, {"top_hash", std::string("top-9")}});
  answer.delay = std::chrono::milliseconds(300);
  script.add_method_reply("rpc_access_submit_nonce", answer);
  mining_rig r(std::move(script));
  r.state.credits = 150;
  r.state.stale = false;
  std::thread idle([&] {
    std::uint64_t gained = 0, balance = 0;
    EXPECT_TRUE(r.payments.make_rpc_payment(1, 1, gained, balance));
  });
  while (r.server->requests().empty())
    std::this_thread::yield();
  // Grab the lock the moment the submission lets it go, and watch the books.
  while (!r.daemon_lock.try_lock())
    ;
  const std::uint64_t first = r.state.credits;
  const bool first_stale = r.state.stale;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::uint64_t second = r.state.credits;
  const std::string top = r.state.top_hash;
  r.daemon_lock.unlock();
  idle.join();
  EXPECT_EQ(250u, first);
  EXPECT_TRUE(first_stale);
  EXPECT_EQ(first, second);
  EXPECT_EQ("top-9", top);
}
