// The set command: the listing of every setting and one handler per setting. A change
// needs the verified wallet password and is made durable at once by rewriting the keys
// file with it.
#include <functional>
#include <string>

#include <boost/lexical_cast.hpp>

#include "mnemonics/electrum-words.h"
#include "orvik/get_xtype_from_string.h"
#include "orvik/log.h"
#include "zazorededa_basic/money.h"
#include "zurezudozaza/commands/backend.h"
#include "zurezudozaza/commands/command_context.h"
#include "zurezudozaza/commands/command_record.h"
#include "zurezudozaza/message_writers.h"
#include "zurezudozaza/words/setting_parsers.h"

namespace zazorededa {

namespace {
const char* const settings_log_cat = "wallet.zurezudozaza";
const char* const BOOL_MESSAGE = "invalid argument: must be either 0/1, true/false, y/n, yes/no";
const char* const DEPRECATED_FORMATS_WARNING =
  "Warning: deprecated formats use boost serialization, which has buffer overflows and crashers. Only load deprecated formats from sources you trust.";
constexpr std::uint64_t LARGEST_AMOUNT = 10000000000000000ull;

typedef bool (*setting_handler)(command_context&, const command_args&);

// One flag value: parsed, then handed on; a text that is no flag prints why and is refused.
template <typename Apply> bool parse_bool_and_use(const std::string& text, Apply apply)
{
  bool value = false;
  if (!parse_bool(text, value))
  {
    fail_msg_writer() << simple_wallet::tr(BOOL_MESSAGE);
    return false;
  }
  apply(value);
  return true;
}

const char* refresh_type_text(int type)
{
  switch (type)
  {
  case tools::vivero2::scan_all_outputs: return "full";
  case tools::vivero2::scan_coinbase_optimized: return "optimize-coinbase";
  case tools::vivero2::scan_without_coinbase: return "no-coinbase";
  default: return "invalid";
  }
}

const char* ask_password_text(int type)
{
  switch (type)
  {
  case tools::vivero2::prompt_never: return "never";
  case tools::vivero2::prompt_before_actions: return "action";
  case tools::vivero2::prompt_and_keep_keys_encrypted: return "decrypt";
  default: return "invalid";
  }
}

const char* background_mining_text(int type)
{
  switch (type)
  {
  case tools::vivero2::mining_choice_not_made: return "maybe";
  case tools::vivero2::mining_choice_yes: return "yes";
  case tools::vivero2::mining_choice_no: return "no";
  default: return "invalid";
  }
}

template <typename T> bool parse_unsigned(const std::string& s, T& out)
{
  return orvik::string_tools::get_xtype_from_string(out, s);
}

// ---------------------------------------------------------------- handlers

// Password, then store and rewrite; for flags. warning_when_on follows a rewrite that
// turned the flag on.
template <typename Apply>
bool flag_setting(command_context& cx, const command_args& args, Apply apply, const char* warning_when_on = nullptr)
{
  const std::optional<tools::password_container> pwd = cx.setting_password();
  if (!pwd)
    return true;
  bool turned_on = false;
  const bool used = parse_bool_and_use(args[1], [&](bool value) {
    turned_on = value;
    apply(value);
  });
  if (!used)
    return true;
  cx.rewrite_keys(*pwd);
  if (warning_when_on && turned_on)
    message_writer() << simple_wallet::tr(warning_when_on);
  return true;
}

#define ZAZOREDEDA_FLAG_SETTING(handler, field)                                                                        \
  bool handler(command_context& cx, const command_args& args)                                                          \
  {                                                                                                                    \
    return flag_setting(cx, args, [&cx](bool v) { cx.wallet().field = v; });                                           \
  }

ZAZOREDEDA_FLAG_SETTING(set_always_confirm_transfers, m_always_confirm_transfers)
ZAZOREDEDA_FLAG_SETTING(set_print_ring_members, m_print_ring_members)
ZAZOREDEDA_FLAG_SETTING(set_merge_destinations, m_merge_destinations)
ZAZOREDEDA_FLAG_SETTING(set_confirm_backlog, m_confirm_backlog)
ZAZOREDEDA_FLAG_SETTING(set_confirm_export_overwrite, m_confirm_export_overwrite)
ZAZOREDEDA_FLAG_SETTING(set_auto_low_priority, m_auto_low_priority)
ZAZOREDEDA_FLAG_SETTING(set_segregate_pre_fork_outputs, m_segregate_pre_fork_outputs)
ZAZOREDEDA_FLAG_SETTING(set_key_reuse_mitigation2, m_key_reuse_mitigation2)
ZAZOREDEDA_FLAG_SETTING(set_ignore_fractional_outputs, m_ignore_fractional_outputs)
ZAZOREDEDA_FLAG_SETTING(set_track_uses, m_track_uses)
ZAZOREDEDA_FLAG_SETTING(set_show_wallet_name_when_locked, m_show_wallet_name_when_locked)
ZAZOREDEDA_FLAG_SETTING(set_persistent_rpc_client_id, m_persistent_rpc_client_id)
ZAZOREDEDA_FLAG_SETTING(set_enable_multisig, m_enable_multisig)
#undef ZAZOREDEDA_FLAG_SETTING

bool set_store_tx_info(command_context& cx, const command_args& args)
{
  if (cx.wallet().watch_only())
  {
    fail_msg_writer() << simple_wallet::tr("wallet is watch-only and cannot transfer");
    return true;
  }
  return flag_setting(cx, args, [&cx](bool v) { cx.wallet().m_store_tx_info = v; });
}

bool set_auto_refresh(command_context& cx, const command_args& args)
{
  return flag_setting(cx, args, [&cx](bool v) {
    cx.shell().stop_auto_refresh();
    cx.wallet().m_auto_refresh = v;
    cx.shell().publish_auto_refresh(v);
  });
}

bool set_load_deprecated_formats(command_context& cx, const command_args& args)
{
  return flag_setting(cx, args, [&cx](bool v) { cx.wallet().m_load_deprecated_formats = v; },
                      DEPRECATED_FORMATS_WARNING);
}

bool set_refresh_type(command_context& cx, const command_args& args)
{
  tools::vivero2::RefreshType type;
  if (!parse_refresh_type(args[1], type))
    return true;
  const std::optional<tools::password_container> pwd = cx.setting_password();
  if (!pwd)
    return true;
  cx.wallet().m_refresh_type = type;
  cx.rewrite_keys(*pwd);
  return true;
}

bool set_default_priority(command_context& cx, const command_args& args)
{
  const file_write_step rewrite;
  try
  {
    const std::string& value = args[1];
    std::uint32_t priority = 0;
    bool ok = false;
    if (value.find('-') == std::string::npos)
    {
      if (value == "0")
      {
        priority = 0;
        ok = true;
      }
      else if (parse_priority(value, priority))
      {
        ok = true;
      }
      else
      {
        try
        {
          const std::int32_t n = boost::lexical_cast<std::int32_t>(value);
          if (n >= 1 && n <= 4)
          {
            priority = std::uint32_t(n);
            ok = true;
          }
        }
        catch (const boost::bad_lexical_cast&)
        {
        }
      }
    }
    if (!ok)
    {
      fail_msg_writer() << simple_wallet::tr("priority must be either 0, 1, 2, 3, or 4, or one of: ")
                        << join_priority_strings(", ");
      return true;
    }
    const std::optional<tools::password_container> pwd = cx.setting_password();
    if (!pwd)
      return true;
    cx.wallet().m_default_priority = priority;
    cx.rewrite_keys(*pwd);
  }
  catch (const std::exception&)
  {
    rewrite.failure_writer() << simple_wallet::tr("could not change default priority");
  }
  return true;
}

bool set_ask_password(command_context& cx, const command_args& args)
{
  const std::optional<tools::password_container> pwd = cx.setting_password();
  if (!pwd)
    return true;
  const std::string& value = args[1];
  tools::vivero2::password_prompt_mode ask;
  if (value == "never" || value == "0")
    ask = tools::vivero2::prompt_never;
  else if (value == "action" || value == "1")
    ask = tools::vivero2::prompt_before_actions;
  else if (value == "encrypt" || value == "decrypt" || value == "2")
    ask = tools::vivero2::prompt_and_keep_keys_encrypted;
  else
  {
    fail_msg_writer() << simple_wallet::tr("invalid argument: must be either 0/never, 1/action, or 2/encrypt/decrypt");
    return true;
  }
  const tools::vivero2::password_prompt_mode current = cx.wallet().m_ask_password;
  if (!cx.wallet().watch_only())
  {
    if (current == tools::vivero2::prompt_and_keep_keys_encrypted && ask != tools::vivero2::prompt_and_keep_keys_encrypted)
      cx.set_keys_encrypted(false, *pwd);
    else if (current != tools::vivero2::prompt_and_keep_keys_encrypted && ask == tools::vivero2::prompt_and_keep_keys_encrypted)
      cx.set_keys_encrypted(true, *pwd);
  }
  cx.wallet().m_ask_password = ask;
  cx.rewrite_keys(*pwd);
  return true;
}

bool set_unit(command_context& cx, const command_args& args)
{
  const std::string& unit = args[1];
  unsigned decimal_point;
  if (unit == "TVRL" || unit == "tvrl")
    decimal_point = 8;
  else if (unit == "milli-TVRL" || unit == "millitvrl" || unit == "mtvrl")
    decimal_point = 5;
  else if (unit == "micro-TVRL" || unit == "microtvrl" || unit == "utvrl")
    decimal_point = 2;
  else if (unit == "atomic-TVRL" || unit == "atomic")
    decimal_point = 0;
  else
  {
    fail_msg_writer() << simple_wallet::tr("invalid unit");
    return true;
  }
  const std::optional<tools::password_container> pwd = cx.setting_password();
  if (!pwd)
    return true;
  zazorededa::set_default_decimal_point(decimal_point);
  cx.rewrite_keys(*pwd);
  return true;
}

// Order P: the value is checked before the password is asked.
template <typename T, typename Store>
bool checked_then_stored(command_context& cx, const std::string& value, const char* message,
                         bool (*parse)(const std::string&, T&), Store store)
{
  T parsed{};
  if (!parse(value, parsed))
  {
    fail_msg_writer() << simple_wallet::tr(message);
    return true;
  }
  const std::optional<tools::password_container> pwd = cx.setting_password();
  if (!pwd)
    return true;
  store(parsed);
  cx.rewrite_keys(*pwd);
  return true;
}

// Order W: the password first, then the value.
template <typename T, typename Store>
bool stored_after_password(command_context& cx, const std::string& value, const char* message,
                           bool (*parse)(const std::string&, T&), Store store)
{
  const std::optional<tools::password_container> pwd = cx.setting_password();
  if (!pwd)
    return true;
  T parsed{};
  if (!parse(value, parsed))
  {
    fail_msg_writer() << simple_wallet::tr(message);
    return true;
  }
  store(parsed);
  cx.rewrite_keys(*pwd);
  return true;
}

bool parse_u64(const std::string& s, std::uint64_t& v) { return parse_unsigned(s, v); }
bool parse_u32(const std::string& s, std::uint32_t& v) { return parse_unsigned(s, v); }
bool parse_money(const std::string& s, std::uint64_t& v) { return zazorededa::parse_amount(v, s); }

bool set_max_reorg_depth(command_context& cx, const command_args& args)
{
  return checked_then_stored<std::uint64_t>(cx, args[1], "invalid value", parse_u64,
                                            [&cx](std::uint64_t v) { cx.wallet().m_max_reorg_depth = v; });
}

bool set_min_output_count(command_context& cx, const command_args& args)
{
  return checked_then_stored<std::uint32_t>(cx, args[1], "invalid count: must be an unsigned integer", parse_u32,
                                            [&cx](std::uint32_t v) { cx.wallet().m_min_output_count = v; });
}

bool set_min_output_value(command_context& cx, const command_args& args)
{
  return checked_then_stored<std::uint64_t>(cx, args[1], "invalid value", parse_money,
                                            [&cx](std::uint64_t v) { cx.wallet().m_min_output_value = v; });
}

bool set_confirm_backlog_threshold(command_context& cx, const command_args& args)
{
  return checked_then_stored<std::uint32_t>(cx, args[1], "invalid count: must be an unsigned integer", parse_u32,
                                            [&cx](std::uint32_t v) { cx.wallet().m_confirm_backlog_threshold = v; });
}

bool set_refresh_from_block_height(command_context& cx, const command_args& args)
{
  return stored_after_password<std::uint64_t>(cx, args[1], "Invalid height", parse_u64,
                                              [&cx](std::uint64_t v) { cx.wallet().m_refresh_from_block_height = v; });
}

bool set_segregation_height(command_context& cx, const command_args& args)
{
  return stored_after_password<std::uint64_t>(cx, args[1], "Invalid height", parse_u64,
                                              [&cx](std::uint64_t v) { cx.wallet().m_segregation_height = v; });
}

bool set_ignore_outputs_above(command_context& cx, const command_args& args)
{
  return stored_after_password<std::uint64_t>(cx, args[1], "Invalid amount", parse_money, [&cx](std::uint64_t v) {
                                                cx.wallet().m_ignore_outputs_above = v == 0 ? LARGEST_AMOUNT : v;
                                              });
}

bool set_ignore_outputs_below(command_context& cx, const command_args& args)
{
  return stored_after_password<std::uint64_t>(cx, args[1], "Invalid amount", parse_money,
                                              [&cx](std::uint64_t v) { cx.wallet().m_ignore_outputs_below = v; });
}

bool set_inactivity_lock_timeout(command_context& cx, const command_args& args)
{
  return stored_after_password<std::uint32_t>(cx, args[1], "Invalid number of seconds", parse_u32,
                                              [&cx](std::uint32_t v) { cx.wallet().m_inactivity_lock_timeout = v; });
}

bool set_credits_target(command_context& cx, const command_args& args)
{
  return stored_after_password<std::uint64_t>(cx, args[1], "Invalid target", parse_u64,
                                              [&cx](std::uint64_t v) { cx.wallet().m_credits_target = v; });
}

bool parse_threshold(const std::string& s, float& v)
{
  try
  {
    v = boost::lexical_cast<float>(s);
  }
  catch (const boost::bad_lexical_cast&)
  {
    return false;
  }
  return v >= 0.0f;
}

bool set_auto_mine_for_rpc_payment_threshold(command_context& cx, const command_args& args)
{
  return stored_after_password<float>(cx, args[1], "Invalid threshold", parse_threshold,
                                      [&cx](float v) { cx.wallet().m_auto_mine_for_rpc_payment_threshold = v; });
}

bool set_subaddress_lookahead(command_context& cx, const command_args& args)
{
  const std::optional<tools::password_container> pwd = cx.setting_password();
  if (!pwd)
    return true;
  const auto lookahead = parse_subaddress_lookahead(args[1]);
  if (!lookahead)
    return true;
  cx.wallet().set_subaddress_lookahead(lookahead->first, lookahead->second);
  cx.rewrite_keys(*pwd);
  return true;
}

bool set_setup_background_mining(command_context& cx, const command_args& args)
{
  const std::optional<tools::password_container> pwd = cx.setting_password();
  if (!pwd)
    return true;
  const std::string& value = args[1];
  tools::vivero2::background_mining_choice setup;
  if (value == "yes" || value == "1")
    setup = tools::vivero2::mining_choice_yes;
  else if (value == "no" || value == "0")
    setup = tools::vivero2::mining_choice_no;
  else
  {
    fail_msg_writer() << simple_wallet::tr("invalid argument: must be either 1/yes or 0/no");
    return true;
  }
  cx.wallet().m_setup_background_mining = setup;
  cx.rewrite_keys(*pwd);
  if (setup == tools::vivero2::mining_choice_yes)
    cx.backend().start_background_mining();
  else
    cx.backend().stop_background_mining();
  return true;
}

bool set_device_name(command_context& cx, const command_args& args)
{
  const std::optional<tools::password_container> pwd = cx.setting_password();
  if (!pwd)
    return true;
  cx.wallet().m_device_name = args[1];
  bool reconnected = false;
  try
  {
    reconnected = cx.wallet().reconnect_device();
    if (!reconnected)
      fail_msg_writer() << simple_wallet::tr("Device reconnect failed");
  }
  catch (const std::exception& e)
  {
    LOG_WARNING_CAT(settings_log_cat, "Device reconnect failed: " << e.what());
    fail_msg_writer() << simple_wallet::tr("Device reconnect failed: ") << e.what();
  }
  // Without this the name would be gone at the next open.
  if (reconnected)
    cx.rewrite_keys(*pwd);
  return true;
}

bool set_export_format(command_context& cx, const command_args& args)
{
  std::string value = args[1];
  for (char& c : value)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  tools::vivero2::ExportFormat format;
  if (value == "ascii")
    format = tools::vivero2::Ascii;
  else if (value == "binary")
    format = tools::vivero2::Binary;
  else
  {
    fail_msg_writer() << simple_wallet::tr("Export format not recognized.");
    return true;
  }
  // Stored only after the password, as every other setting: a refused password must
  // not leave the new format in force.
  const std::optional<tools::password_container> pwd = cx.setting_password();
  if (!pwd)
    return true;
  cx.wallet().m_export_format = format;
  cx.rewrite_keys(*pwd);
  return true;
}

bool setup_background_sync(command_context& cx, const command_args& args)
{
  if (cx.wallet().multisig())
  {
    fail_msg_writer() << simple_wallet::tr("background sync not implemented for multisig wallet");
    return true;
  }
  if (cx.wallet().watch_only())
  {
    fail_msg_writer() << simple_wallet::tr("background sync not implemented for watch only wallet");
    return true;
  }
  if (cx.wallet().get_device_type() != hw::device::SOFTWARE)
  {
    fail_msg_writer() << simple_wallet::tr("command not supported by HW wallet");
    return true;
  }
  tools::vivero2::BackgroundSyncType type;
  if (!parse_background_sync_type(args[1], type))
  {
    fail_msg_writer() << simple_wallet::tr("failed to parse background sync type");
    fail_msg_writer() << simple_wallet::tr("invalid option");
    return true;
  }
  const std::optional<tools::password_container> pwd = cx.backend().verified_password();
  if (!pwd)
    return true;
  // The engine writes the keys file and the background sync's files.
  const file_write_step setup_step;
  try
  {
    boost::optional<orvik::wipeable_string> background_password;
    if (type == tools::vivero2::BackgroundSyncCustomPassword)
    {
      std::optional<tools::password_container> custom =
        cx.backend().m_prompter(simple_wallet::tr("Enter a custom password for the background sync cache"), true);
      if (!custom)
        return true;
      background_password = custom->password();
    }
    auto pause = cx.shell().idle_pause_scope();
    cx.wallet().setup_background_sync(type, pwd->password(), background_password);
  }
  catch (const std::exception& e)
  {
    setup_step.failure_writer() << simple_wallet::tr("Error setting background sync type: ") << e.what();
  }
  return true;
}

// ---------------------------------------------------------------- the table

struct setting_row
{
  const char* name;
  setting_handler handler;
  // The text in the parentheses of the missing-value line, before translation.
  std::function<std::string()> needs;
};

std::function<std::string()> text(const char* t)
{
  return [t] { return std::string(simple_wallet::tr(t)); };
}

const std::vector<setting_row>& setting_rows()
{
  static const std::vector<setting_row> rows = {
    {"always-confirm-transfers", &set_always_confirm_transfers, text("0 or 1")},
    {"print-ring-members", &set_print_ring_members, text("0 or 1")},
    {"store-tx-info", &set_store_tx_info, text("0 or 1")},
    {"auto-refresh", &set_auto_refresh, text("0 or 1")},
    {"refresh-type", &set_refresh_type,
     text("full (slowest, no assumptions); optimize-coinbase (fast, assumes the whole coinbase is paid to a single address); no-coinbase (fastest, assumes we receive no coinbase transaction), default (same as optimize-coinbase)")},
    {"priority", &set_default_priority,
     [] { return std::string(simple_wallet::tr("0, 1, 2, 3, or 4, or one of ")) + join_priority_strings(", "); }},
    {"ask-password", &set_ask_password, text("0|1|2 (or never|action|decrypt)")},
    {"unit", &set_unit, text("TVRL, milli-TVRL, micro-TVRL, atomic-TVRL")},
    {"max-reorg-depth", &set_max_reorg_depth, text("unsigned integer")},
    {"min-outputs-count", &set_min_output_count, text("unsigned integer")},
    {"min-outputs-value", &set_min_output_value, text("amount")},
    {"merge-destinations", &set_merge_destinations, text("0 or 1")},
    {"confirm-backlog", &set_confirm_backlog, text("0 or 1")},
    {"confirm-backlog-threshold", &set_confirm_backlog_threshold, text("unsigned integer")},
    {"confirm-export-overwrite", &set_confirm_export_overwrite, text("0 or 1")},
    {"refresh-from-block-height", &set_refresh_from_block_height, text("block height")},
    {"auto-low-priority", &set_auto_low_priority, text("0 or 1")},
    {"segregate-pre-fork-outputs", &set_segregate_pre_fork_outputs, text("0 or 1")},
    {"key-reuse-mitigation2", &set_key_reuse_mitigation2, text("0 or 1")},
    {"subaddress-lookahead", &set_subaddress_lookahead, text("<major>:<minor>")},
    {"segregation-height", &set_segregation_height, text("unsigned integer")},
    {"ignore-fractional-outputs", &set_ignore_fractional_outputs, text("0 or 1")},
    {"ignore-outputs-above", &set_ignore_outputs_above, text("amount")},
    {"ignore-outputs-below", &set_ignore_outputs_below, text("amount")},
    {"track-uses", &set_track_uses, text("0 or 1")},
    {"background-sync", &setup_background_sync,
     text("off (default); reuse-wallet-password (reuse the wallet password to encrypt the background cache); custom-background-password (use a custom background password to encrypt the background cache)")},
    {"show-wallet-name-when-locked", &set_show_wallet_name_when_locked, text("1 or 0")},
    {"inactivity-lock-timeout", &set_inactivity_lock_timeout,
     text("unsigned integer (seconds, 0 to disable)")},
    {"setup-background-mining", &set_setup_background_mining, text("1/yes or 0/no")},
    {"device-name", &set_device_name, text("<device_name[:device_spec]>")},
    {"export-format", &set_export_format, text("\"binary\" or \"ascii\"")},
    {"load-deprecated-formats", &set_load_deprecated_formats, text("0 or 1")},
    {"persistent-rpc-client-id", &set_persistent_rpc_client_id, text("0 or 1")},
    {"auto-mine-for-rpc-payment-threshold", &set_auto_mine_for_rpc_payment_threshold,
     text("floating point >= 0")},
    {"credits-target", &set_credits_target, text("unsigned integer")},
    {"enable-multisig-experimental", &set_enable_multisig, text("0 or 1")},
  };
  return rows;
}

} // namespace

std::vector<std::string> wallet_backend::setting_names()
{
  std::vector<std::string> names;
  for (const setting_row& row : setting_rows())
    names.push_back(row.name);
  return names;
}

// ---------------------------------------------------------------- listing and dispatch

void wallet_backend::list_settings()
{
  tools::vivero2& w = *m_wallet;
  std::string seed_language = w.get_seed_language();
  if (m_use_english_language_names)
    seed_language = crypto::ElectrumWords::get_english_name_for(seed_language);
  const auto flag = [](bool b) { return b ? "1" : "0"; };
  success_msg_writer() << "seed = " << seed_language;
  success_msg_writer() << "always-confirm-transfers = " << flag(w.m_always_confirm_transfers);
  success_msg_writer() << "print-ring-members = " << flag(w.m_print_ring_members);
  success_msg_writer() << "store-tx-info = " << flag(w.m_store_tx_info);
  success_msg_writer() << "default-ring-size = " << (w.m_default_mixin ? std::uint64_t(w.m_default_mixin) + 1 : 0);
  success_msg_writer() << "auto-refresh = " << flag(w.m_auto_refresh);
  success_msg_writer() << "refresh-type = " << refresh_type_text(w.m_refresh_type);
  success_msg_writer() << "priority = " << w.m_default_priority << " ("
                       << (w.m_default_priority < 5 ? allowed_priority_strings[w.m_default_priority] : "invalid") << ")";
  success_msg_writer() << "ask-password = " << int(w.m_ask_password) << " (" << ask_password_text(w.m_ask_password) << ")";
  success_msg_writer() << "unit = " << zazorededa::get_unit(zazorededa::get_default_decimal_point());
  success_msg_writer() << "max-reorg-depth = " << w.m_max_reorg_depth;
  success_msg_writer() << "min-outputs-count = " << w.m_min_output_count;
  success_msg_writer() << "min-outputs-value = " << zazorededa::print_money(w.m_min_output_value);
  success_msg_writer() << "merge-destinations = " << flag(w.m_merge_destinations);
  success_msg_writer() << "confirm-backlog = " << flag(w.m_confirm_backlog);
  success_msg_writer() << "confirm-backlog-threshold = " << w.m_confirm_backlog_threshold;
  success_msg_writer() << "confirm-export-overwrite = " << flag(w.m_confirm_export_overwrite);
  success_msg_writer() << "refresh-from-block-height = " << w.m_refresh_from_block_height;
  success_msg_writer() << "auto-low-priority = " << flag(w.m_auto_low_priority);
  success_msg_writer() << "segregate-pre-fork-outputs = " << flag(w.m_segregate_pre_fork_outputs);
  success_msg_writer() << "key-reuse-mitigation2 = " << flag(w.m_key_reuse_mitigation2);
  success_msg_writer() << "subaddress-lookahead = " << w.m_subaddress_lookahead_major << ":"
                       << w.m_subaddress_lookahead_minor;
  success_msg_writer() << "segregation-height = " << w.m_segregation_height;
  success_msg_writer() << "ignore-fractional-outputs = " << flag(w.m_ignore_fractional_outputs);
  success_msg_writer() << "ignore-outputs-above = " << zazorededa::print_money(w.m_ignore_outputs_above);
  success_msg_writer() << "ignore-outputs-below = " << zazorededa::print_money(w.m_ignore_outputs_below);
  success_msg_writer() << "track-uses = " << flag(w.m_track_uses);
  success_msg_writer() << "background-sync = " << background_sync_type_name_of(w.background_sync_type());
  success_msg_writer() << "setup-background-mining = " << background_mining_text(w.m_setup_background_mining);
  success_msg_writer() << "device-name = " << w.m_device_name;
  success_msg_writer() << "export-format = " << (w.m_export_format == tools::vivero2::Ascii ? "ascii" : "binary");
  success_msg_writer() << "show-wallet-name-when-locked = " << flag(w.m_show_wallet_name_when_locked);
  success_msg_writer() << "inactivity-lock-timeout = " << w.m_inactivity_lock_timeout;
  success_msg_writer() << "persistent-rpc-client-id = " << flag(w.m_persistent_rpc_client_id);
  success_msg_writer() << "auto-mine-for-rpc-payment-threshold = " << w.m_auto_mine_for_rpc_payment_threshold;
  success_msg_writer() << "credits-target = " << w.m_credits_target;
  success_msg_writer() << "load-deprecated-formats = " << flag(w.m_load_deprecated_formats);
  success_msg_writer() << "enable-multisig-experimental = " << flag(w.m_enable_multisig);
}

namespace {
bool set_variable(command_context& cx, const command_args& args)
{
  if (args.empty())
  {
    cx.backend().list_settings();
    return true;
  }
  if (cx.wallet().is_background_wallet() || cx.wallet().is_background_syncing())
  {
    cx.refuse_in_background("cannot change wallet settings");
    return false;
  }
  if (args[0] == "seed")
  {
    if (args.size() == 1)
    {
      fail_msg_writer() << simple_wallet::tr("set seed: needs an argument. available options: language");
      return true;
    }
    if (args[1] == "language")
    {
      cx.backend().seed_set_language(args);
      return true;
    }
  }
  for (const setting_row& row : setting_rows())
  {
    if (args[0] != row.name)
      continue;
    if (args.size() <= 1)
    {
      fail_msg_writer() << "set \"" << row.name << "\": " << simple_wallet::tr("needs an argument") << " ("
                        << row.needs() << ")";
      return true;
    }
    row.handler(cx, args);
    return true;
  }
  fail_msg_writer() << simple_wallet::tr("set: unrecognized argument(s)");
  return true;
}
} // namespace

// ---------------------------------------------------------------- records

namespace {
constexpr shell_command settings_records[] = {
  {"set", "set <option> [<value>]",
   "Available options:\n seed language\n   Set the wallet's seed language.\n always-confirm-transfers <1|0>\n   Whether to confirm unsplit txes.\n print-ring-members <1|0>\n   Whether to print detailed information about ring members during confirmation.\n store-tx-info <1|0>\n   Whether to store outgoing tx info (destination address, payment ID, tx secret key) for future reference.\n auto-refresh <1|0>\n   Whether to automatically synchronize new blocks from the daemon.\n refresh-type <full|optimize-coinbase|no-coinbase|default>\n   Set the wallet's refresh behaviour.\n priority [0|1|2|3|4]\n   Set the fee to default/unimportant/normal/elevated/priority.\n confirm-missing-payment-id <1|0> (obsolete)\n ask-password <0|1|2   (or never|action|decrypt)>\n   action: ask the password before many actions such as transfer, etc\n   decrypt: same as action, but keeps the spend key encrypted in memory when not needed\n unit <TVRL|milli-TVRL|micro-TVRL|atomic-TVRL>\n   Set the default Tavrel (sub-)unit.\n min-outputs-count [n]\n   Try to keep at least that many outputs of value at least min-outputs-value.\n min-outputs-value [n]\n   Try to keep at least min-outputs-count outputs of at least that value.\n merge-destinations <1|0>\n   Whether to merge multiple payments to the same destination address.\n confirm-backlog <1|0>\n   Whether to warn if there is transaction backlog.\n confirm-backlog-threshold [n]\n   Set a threshold for confirm-backlog to only warn if the transaction backlog is greater than n blocks.\n confirm-export-overwrite <1|0>\n   Whether to warn if the file to be exported already exists.\n refresh-from-block-height [n]\n   Set the height before which to ignore blocks.\n auto-low-priority <1|0>\n   Whether to automatically use the low priority fee level when it's safe to do so.\n segregate-pre-fork-outputs <1|0>\n   Set this if you intend to spend outputs on both Pellar AND a key reusing fork.\n key-reuse-mitigation2 <1|0>\n   Set this if you are not sure whether you will spend on a key reusing Pellar fork later.\n subaddress-lookahead <major>:<minor>\n   Set the lookahead sizes for the subaddress hash table.\n segregation-height <n>\n   Set to the height of a key reusing fork you want to use, 0 to use default.\n ignore-fractional-outputs <1|0>\n   Whether to ignore fractional outputs that result in net loss when spending due to fee.\n ignore-outputs-above <amount>\n   Ignore outputs of amount above this threshold when spending. Value 0 is translated to the maximum value (18 million) which disables this filter.\n ignore-outputs-below <amount>\n   Ignore outputs of amount below this threshold when spending.\n track-uses <1|0>\n   Whether to keep track of owned outputs uses.\n background-sync <off|reuse-wallet-password|custom-background-password>\n   Set this to enable scanning in the background with just the view key while the wallet is locked.\n setup-background-mining <1|0>\n   Whether to enable background mining. Set this to support the network and to get a chance to receive new TVRL.\n device-name <device_name[:device_spec]>\n   Device name for hardware wallet.\n export-format <\"binary\"|\"ascii\">\n   Save all exported files as binary (cannot be copied and pasted) or ascii (can be).\n persistent-rpc-client-id <1|0>\n   Whether to keep using the same client id for RPC payment over wallet restarts.\nauto-mine-for-rpc-payment-threshold <float>\n   Whether to automatically start mining for RPC payment if the daemon requires it.\ncredits-target <unsigned int>\n  The RPC payment credits balance to target (0 for default).\n show-wallet-name-when-locked <1|0>\n   Set this if you would like to display the wallet name when locked.\n enable-multisig-experimental <1|0>\n   Set this to allow multisig commands. Multisig may currently be exploitable if parties do not trust each other.\n inactivity-lock-timeout <unsigned int>\n   How many seconds to wait before locking the wallet (0 to disable).",
   &set_variable},
};
} // namespace

extern constexpr shell_command_list settings_commands{settings_records};

} // namespace zazorededa
