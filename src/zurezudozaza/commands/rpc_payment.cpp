// Paying a daemon that charges for RPC access: the idle thread's check that mines for
// credits when they run low, and the commands that show the state or start and stop it.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>

#include <boost/algorithm/string/replace.hpp>

#include "crypto/crypto.h"
#include "orvik/get_xtype_from_string.h"
#include "orvik/hex.h"
#include "orvik/log.h"
#include "common/value_format.h"
#include "zurezudozaza/commands/backend.h"
#include "zurezudozaza/commands/command_context.h"
#include "zurezudozaza/commands/command_record.h"
#include "zurezudozaza/message_writers.h"

namespace zazorededa {

namespace {
const char* const rpc_payment_log_cat = "wallet.zurezudozaza";
constexpr std::uint64_t DEFAULT_CREDITS_TARGET = 50000;
const char* const USAGE_START_MINING_FOR_RPC_TEXT = "start_mining_for_rpc [<number_of_threads>]";

std::uint64_t now_us()
{
  return std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count());
}

bool low_price(std::uint64_t diff, float rate)
{
  return diff > 10000 || rate < 0.01f;
}

std::uint64_t credits_target_of(const tools::vivero2& w)
{
  return w.m_credits_target ? w.m_credits_target : DEFAULT_CREDITS_TARGET;
}
} // namespace

void wallet_backend::check_rpc_payment()
{
  if (!m_wallet)
    return;
  tools::vivero2& w = *m_wallet;
  std::uint64_t target = std::numeric_limits<std::uint64_t>::max();
  const float threshold = w.m_auto_mine_for_rpc_payment_threshold;
  if (!m_rpc_mining_requested)
  {
    // Zero or below, or not a number, means off: a fresh wallet holds -1 and must not
    // start mining without being asked.
    if (!(threshold > 0.0f))
      return;
    target = credits_target_of(w);
    if (!m_rpc_payment_needed.load())
    {
      if (w.get_rpc_payment_state().credits >= target)
        return;
      if (!w.daemon_requires_payment())
        return;
    }
  }
  const std::uint64_t start = now_us();
  auto startfunc = [this, threshold](std::uint64_t diff, std::uint64_t credits_per_hash_found) {
    const float rate = float(credits_per_hash_found) / float(diff);
    if (credits_per_hash_found > 0 && threshold > 0.0f && rate >= threshold)
    {
      char buf[64];
      std::snprintf(buf, sizeof(buf), "%f", rate);
      LOG_INFO_CAT(rpc_payment_log_cat, buf << " credits per hash is >= our threshold (" << threshold << "), starting mining");
      return true;
    }
    if (m_rpc_mining_requested)
    {
      LOG_INFO_CAT(rpc_payment_log_cat, "Mining for RPC payment was requested, starting mining");
      return true;
    }
    if (m_rpc_payment_notice_shown)
      return false;
    char buf[512];
    std::snprintf(buf, sizeof(buf),
                  simple_wallet::tr("Daemon requests payment at diff %llu, with %f credits/hash%s. Run start_mining_for_rpc to start mining to pay for RPC access, or use another daemon"),
                  (unsigned long long)diff, rate, low_price(diff, rate) ? simple_wallet::tr(" - this is low") : "");
    success_msg_writer() << buf;
    m_shell->print_prompt();
    m_rpc_payment_notice_shown = true;
    return false;
  };
  auto contfunc = [this, start](std::uint32_t hashes) {
    if (m_shell->rpc_payment_mining_suspended())
      return false;
    const std::uint64_t now = now_us();
    m_rpc_mining_last_progress = now;
    const std::uint64_t elapsed = now - start;
    if (elapsed > 1999999)
      m_rpc_mining_hash_rate = float(hashes) / float(elapsed / 1000000);
    return elapsed <= 89999999;
  };
  auto foundfunc = [this, target](std::uint64_t credits) {
    m_rpc_payment_needed.store(false);
    return credits < target;
  };
  auto errorfunc = [this](const std::string& error) {
    fail_msg_writer() << simple_wallet::tr("Error mining to daemon: ") << error;
    m_shell->print_prompt();
  };
  if (!w.search_for_rpc_payment(target, m_rpc_mining_threads, startfunc, contfunc, foundfunc, errorfunc))
  {
    fail_msg_writer() << simple_wallet::tr("Failed to start mining for RPC payment");
    m_shell->print_prompt();
  }
}

namespace {
bool rpc_payment_info(command_context& cx, const command_args& args)
{
  if (!cx.backend().try_connect_to_daemon(false, nullptr))
    return true;
  auto pause = cx.shell().idle_pause_scope();
  try
  {
    tools::vivero2& w = cx.wallet();
    crypto::public_key client_id;
    crypto::secret_key_to_public_key(w.get_rpc_client_secret_key(), client_id);
    {
      std::ostringstream id;
      orvik::to_hex::formatted(id, {reinterpret_cast<const std::uint8_t*>(&client_id), sizeof(client_id)});
      message_writer() << simple_wallet::tr("RPC client ID: ") << id.str();
    }
    bool payment_required = false;
    std::uint64_t credits = 0, diff = 0, credits_per_hash_found = 0, height = 0, seed_height = 0;
    zazorededa::blobdata hashing_blob;
    crypto::hash seed_hash, next_seed_hash;
    std::uint32_t cookie = 0;
    if (!w.get_rpc_payment_info(false, payment_required, credits, diff, credits_per_hash_found, hashing_blob, height,
                                seed_height, seed_hash, next_seed_hash, cookie))
    {
      fail_msg_writer() << simple_wallet::tr("Failed to query daemon");
      return true;
    }
    if (!payment_required)
    {
      message_writer() << simple_wallet::tr("No payment needed for node use");
      return true;
    }
    const std::uint64_t target = credits_target_of(w);
    const tools::rpc_payment_state_t& state = w.get_rpc_payment_state();
    const float rate = diff ? float(credits_per_hash_found) / float(diff) : 0.0f;
    message_writer() << simple_wallet::tr("Using daemon: ") << w.get_daemon_address();
    message_writer() << simple_wallet::tr("Payments required for node use, current credits: ") << credits;
    message_writer() << simple_wallet::tr("Credits target: ") << target;
    message_writer() << simple_wallet::tr("Credits spent this session: ") << state.expected_credits_spent;
    if (state.expected_credits_spent)
      message_writer() << simple_wallet::tr("Credit discrepancy this session: ") << state.discrepancy << " ("
                       << (float(state.discrepancy) * 100.0f / float(state.expected_credits_spent)) << "%)";
    message_writer() << simple_wallet::tr("Difficulty: ") << diff << ", " << credits_per_hash_found << " "
                     << simple_wallet::tr("credits per hash found, ") << rate << " "
                     << simple_wallet::tr("credits/hash");
    const std::uint64_t now = now_us();
    if (now - cx.backend().m_rpc_mining_last_progress > 999999)
    {
      message_writer() << simple_wallet::tr("Not mining");
    }
    else if (cx.backend().m_rpc_mining_hash_rate > 0.0f)
    {
      char buf[128];
      std::snprintf(buf, sizeof(buf), simple_wallet::tr("Mining for payment at %.1f H/s"), cx.backend().m_rpc_mining_hash_rate);
      message_writer() << buf;
      if (credits < target)
      {
        const std::uint32_t seconds =
          std::uint32_t(float(target - credits) / (rate * cx.backend().m_rpc_mining_hash_rate));
        const std::string span = tools::get_human_readable_timespan(seconds);
        std::snprintf(buf, sizeof(buf), simple_wallet::tr("Estimated time till %u credits target mined: %s"),
                      unsigned(target), span.c_str());
        message_writer() << buf;
      }
    }
    else
    {
      message_writer() << simple_wallet::tr("Mining for payment");
    }
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT(rpc_payment_log_cat, "unexpected error: " << e.what());
    fail_msg_writer() << simple_wallet::tr("unexpected error: ") << e.what();
  }
  return true;
}

bool start_mining_for_rpc(command_context& cx, const command_args& args)
{
  if (!cx.backend().try_connect_to_daemon(false, nullptr))
    return true;
  cx.backend().m_rpc_mining_threads = 0;
  if (!args.empty())
  {
    std::uint16_t threads = 0;
    if (!orvik::string_tools::get_xtype_from_string(threads, args[0]))
    {
      std::string text = simple_wallet::tr("usage: %s");
      boost::replace_first(text, "%s", USAGE_START_MINING_FOR_RPC_TEXT);
      fail_msg_writer() << text;
      return true;
    }
    cx.backend().m_rpc_mining_threads = threads;
  }
  // Leaving the pause makes the idle thread's check due, so the search starts then.
  auto pause = cx.shell().idle_pause_scope();
  bool payment_required = false;
  std::uint64_t credits = 0, diff = 0, credits_per_hash_found = 0, height = 0, seed_height = 0;
  zazorededa::blobdata hashing_blob;
  crypto::hash seed_hash, next_seed_hash;
  std::uint32_t cookie = 0;
  if (!cx.wallet().get_rpc_payment_info(true, payment_required, credits, diff, credits_per_hash_found, hashing_blob,
                                      height, seed_height, seed_hash, next_seed_hash, cookie))
  {
    fail_msg_writer() << simple_wallet::tr("Failed to query daemon");
    return true;
  }
  if (!payment_required)
  {
    fail_msg_writer() << simple_wallet::tr("Daemon does not require payment for RPC access");
    return true;
  }
  cx.backend().m_rpc_mining_requested = true;
  const float rate = diff ? float(credits_per_hash_found) / float(diff) : 0.0f;
  char buf[256];
  std::snprintf(buf, sizeof(buf), simple_wallet::tr("Starting mining for RPC access: diff %llu, %f credits/hash%s"),
                (unsigned long long)diff, rate, low_price(diff, rate) ? simple_wallet::tr(" - this is low") : "");
  success_msg_writer() << buf;
  success_msg_writer() << simple_wallet::tr("Run stop_mining_for_rpc to stop");
  return true;
}

bool stop_mining_for_rpc(command_context& cx, const command_args& args)
{
  if (!cx.backend().try_connect_to_daemon(false, nullptr))
    return true;
  auto pause = cx.shell().idle_pause_scope();
  cx.backend().m_rpc_mining_requested = false;
  cx.backend().m_rpc_mining_last_progress = 0;
  cx.backend().m_rpc_mining_hash_rate = -1.0f;
  return true;
}
} // namespace

// ---------------------------------------------------------------- records

extern constexpr const char* USAGE_START_MINING_FOR_RPC = "start_mining_for_rpc [<number_of_threads>]";

namespace {
constexpr shell_command rpc_payment_records[] = {
  {"rpc_payment_info", "rpc_payment_info",
   "Get info about RPC payments to current node",
   &rpc_payment_info},
  {"start_mining_for_rpc", USAGE_START_MINING_FOR_RPC,
   "Start mining to pay for RPC access",
   &start_mining_for_rpc},
  {"stop_mining_for_rpc", "stop_mining_for_rpc",
   "Stop mining to pay for RPC access",
   &stop_mining_for_rpc},
};
} // namespace

extern constexpr shell_command_list rpc_payment_commands{rpc_payment_records};

} // namespace zazorededa
