#include "zurezudozaza/commands/backend.h"
#include "zurezudozaza/commands/command_context.h"

#include <atomic>
#include <iostream>
#include <stdexcept>

#include <boost/program_options/variables_map.hpp>

#include "device/memory_key_scope.h"
#include "orvik/log.h"
#include "wallet/engine/keys_unlocker.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zurezudozaza/commands/command_record.h"
#include "zurezudozaza/keys_unlock.h"
#include "zurezudozaza/message_writers.h"
#include "zurezudozaza/write_failures.h"

namespace zazorededa {

namespace {
// One program, one exit status: set from wherever a command ran.
std::atomic<bool> wallet_write_failed{false};
std::atomic<bool> send_outcome_unknown{false};
std::atomic<unsigned long> error_lines{0};
std::atomic<unsigned long> unconfirmed{0};
std::atomic<bool> errors_muted{false};
} // namespace

void mute_error_lines(bool muted)
{
  errors_muted = muted;
}

bool error_lines_muted()
{
  return errors_muted;
}

void note_write_failure()
{
  wallet_write_failed = true;
}

void note_error_line()
{
  ++error_lines;
}

unsigned long error_lines_printed()
{
  return error_lines;
}

void note_nothing_confirmed()
{
  ++unconfirmed;
}

unsigned long unconfirmed_questions()
{
  return unconfirmed;
}

bool any_write_failed()
{
  return wallet_write_failed;
}

void note_outcome_unknown()
{
  send_outcome_unknown = true;
}

bool any_outcome_unknown()
{
  return send_outcome_unknown;
}

std::optional<tools::password_container> password_prompter(const char* prompt, bool verify)
{
  auto pwd_container = tools::password_container::prompt(verify, prompt, true);
  // End of input is no answer at all, not an empty password to try.
  if (std::cin.eof() && (!pwd_container || pwd_container->password().empty()))
  {
    fail_msg_writer() << simple_wallet::tr("no answer given: end of input");
    return std::nullopt;
  }
  if (!pwd_container)
    fail_msg_writer() << simple_wallet::tr("failed to read password");
  return pwd_container;
}

wallet_backend::wallet_backend() : m_prompter(&password_prompter)
{
}

wallet_backend::~wallet_backend() = default;

void wallet_backend::adopt(std::unique_ptr<tools::vivero2> wallet, const std::string& wallet_file, shell_context* shell)
{
  m_wallet = std::move(wallet);
  m_wallet_file = wallet_file;
  m_shell = shell;
}

bool wallet_backend::close()
{
  m_one_shot_password.reset();
  if (!m_wallet)
    return true;
  // Store while the keys-file lock is still held: releasing it first would let another
  // program open the wallet between the two steps.
  const file_write_step store_step;
  try
  {
    m_wallet->store();
  }
  catch (const std::exception& e)
  {
    store_step.failure_writer() << e.what();
    m_wallet->deinit();
    return false;
  }
  m_wallet->deinit();
  return true;
}

bool wallet_backend::decrypt_payment_id(crypto::hash8& payment_id, const crypto::public_key& tx_pub_key)
{
  if (!m_wallet)
    return false;
  const zazorededa::account_keys& keys = m_wallet->get_account().get_keys();
  return keys.get_device().decrypt_payment_id(payment_id, tx_pub_key, keys.m_view_secret_key);
}

void wallet_backend::stop()
{
  if (m_wallet)
    m_wallet->stop();
}

void wallet_backend::interrupt_refresh()
{
  m_refresh_interrupted = true;
  stop();
  if (m_wallet)
    m_wallet->abort_daemon_requests();
}

void wallet_backend::resume_daemon_requests()
{
  // Once the shell ends, nothing waits on the daemon again, closing and storing included.
  if (m_wallet && !m_daemon_abandoned.load())
    m_wallet->resume_daemon_requests();
}

void wallet_backend::abort_daemon_requests()
{
  if (m_wallet)
    m_wallet->abort_daemon_requests();
}

void wallet_backend::abandon_daemon_requests()
{
  m_daemon_abandoned = true;
  stop();
  abort_daemon_requests();
}

std::string no_daemon_connection_text()
{
  return simple_wallet::tr("no connection to daemon. Please make sure daemon is running.");
}

void wallet_backend::set_daemon_link_wait_handler(std::function<void()> handler)
{
  if (m_wallet)
    m_wallet->set_daemon_lock_wait_handler(std::move(handler));
}

std::string wallet_backend::address_text(std::uint32_t account)
{
  if (!m_wallet)
    return std::string();
  return m_wallet->get_subaddress_as_str({account, 0});
}

namespace {
// One of the prompt's questions, within `wait`: the link too, which the automatic refresh
// may hold in a request that a stalled link never answers. Nothing from the question, or
// a "no" once the wait is over, is no answer: the wait may have cut it short.
template <typename Question>
prompt_daemon_view::reply ask_for_prompt(tools::vivero2& wallet, std::chrono::milliseconds wait, Question question)
{
  using reply = prompt_daemon_view::reply;
  // A wait that ran out ends at the deadline; a little before counts, for the rounding of
  // each wait to whole milliseconds.
  const auto ran_out_by = prompt_daemon_view::clock::now() + wait - std::chrono::milliseconds(20);
  const tools::daemon_wait_cap cap(wait);
  const auto link = wallet.daemon_lock_within(wait);
  if (!link.owns_lock())
    return reply::none;
  const std::optional<bool> got = question();
  if (!got)
    return reply::none;
  if (*got)
    return reply::yes;
  return prompt_daemon_view::clock::now() >= ran_out_by ? reply::none : reply::no;
}
} // namespace

bool wallet_backend::check_connection()
{
  if (!m_wallet)
    return false;
  const prompt_daemon_view::reply got =
    ask_for_prompt(*m_wallet, m_prompt_view.wait(prompt_daemon_view::clock::now()), [this]() -> std::optional<bool> {
      return m_wallet->check_connection(nullptr, nullptr,
                                        tools::daemon_wait_cap::cap(tools::daemon_door::daemon_connect_timeout).count());
    });
  return m_prompt_view.take_connection(got, prompt_daemon_view::clock::now());
}

bool wallet_backend::is_synced()
{
  if (!m_wallet)
    return false;
  prompt_daemon_view::reply got = prompt_daemon_view::reply::none;
  if (m_prompt_view.sync_worth_asking())
    got = ask_for_prompt(*m_wallet, m_prompt_view.wait(prompt_daemon_view::clock::now()),
                         [this] { return m_wallet->synced_if_known(); });
  return m_prompt_view.take_sync(got, prompt_daemon_view::clock::now());
}

bool wallet_backend::offline() const
{
  return !m_wallet || m_wallet->is_offline();
}

bool wallet_backend::auto_refresh() const
{
  return m_wallet && m_wallet->m_auto_refresh;
}

std::uint32_t wallet_backend::inactivity_lock_timeout() const
{
  return m_wallet ? m_wallet->m_inactivity_lock_timeout : 0;
}

bool wallet_backend::show_wallet_name_when_locked() const
{
  return m_wallet && m_wallet->m_show_wallet_name_when_locked;
}

bool wallet_backend::is_background_wallet() const
{
  return m_wallet && m_wallet->is_background_wallet();
}

tools::vivero2::BackgroundSyncType wallet_backend::background_sync() const
{
  return m_wallet ? m_wallet->background_sync_type() : tools::vivero2::BackgroundSyncOff;
}

bool wallet_backend::is_background_syncing() const
{
  return m_wallet && m_wallet->is_background_syncing();
}

network_type wallet_backend::nettype() const
{
  return m_wallet ? m_wallet->nettype() : MAINNET;
}

void wallet_backend::start_background_sync()
{
  if (!m_wallet)
    throw std::runtime_error("no wallet is open");
  m_wallet->start_background_sync();
}

void wallet_backend::stop_background_sync(const orvik::wipeable_string& password)
{
  if (!m_wallet)
    throw std::runtime_error("no wallet is open");
  m_wallet->stop_background_sync(password, crypto::null_skey);
}

password_answer wallet_backend::get_and_verify_password()
{
  password_answer answer;
  if (!m_wallet)
  {
    fail_msg_writer() << simple_wallet::tr("no wallet is open");
    answer.input_closed = true;
    return answer;
  }
  std::optional<tools::password_container> pwd = verified_password();
  if (pwd)
    answer.password = pwd->password();
  else
    answer.input_closed = std::cin.eof();
  return answer;
}

std::uint64_t wallet_backend::bytes_sent() const
{
  return m_wallet ? m_wallet->get_bytes_sent() : 0;
}

std::uint64_t wallet_backend::bytes_received() const
{
  return m_wallet ? m_wallet->get_bytes_received() : 0;
}

bool wallet_backend::run_command(const std::string& name, const args_t& args)
{
  const shell_command* const command = find_shell_command(name);
  // The console hands over only the commands whose records name a routine here.
  if (!command || !command->on_engine())
    throw std::logic_error("no engine routine for the command " + name);
  return run_record(*command, args);
}

bool wallet_backend::run_record(const shell_command& command, const args_t& args)
{
  if (!m_wallet)
  {
    fail_msg_writer() << simple_wallet::tr("no wallet is open");
    return true;
  }
  // A key kept for a rewrite lives no longer than its command.
  struct rewrite_key_scope
  {
    boost::optional<crypto::chacha_key>& key;
    ~rewrite_key_scope() { key = boost::none; }
  } rewrite_key_guard{m_rewrite_key};
  zazorededa::memory_key_scope memory_keys;
  const file_write_step command_step;
  try
  {
    const command_gates& gates = command.gates();
    for (std::size_t i = 0; i < command_gates::max_steps; ++i)
      switch (gates.step(i))
      {
      case command_gate::none:
        break;
      case command_gate::not_in_background:
        if (refuse_in_background(gates.background_ending()))
          return false;
        break;
      case command_gate::software_keys:
        if (refused_on_key_device(*m_wallet))
          return true;
        break;
      case command_gate::multisig_enabled:
        if (multisig_disabled_refusal(*m_wallet))
          return false;
        break;
      }
    command_context context(*this, *m_wallet, m_shell);
    return command.on_engine()(context, args);
  }
  catch (const tools::error::no_connection_to_daemon&)
  {
    // Raised before a command's own table of failures is in reach too (a fork question
    // while its words are read): said as everywhere else.
    fail_msg_writer() << no_daemon_connection_text();
    return true;
  }
  catch (const std::exception& e)
  {
    // The console loop would only log it; the user must see why the command ended.
    command_step.failure_writer() << e.what();
    return true;
  }
}

bool command_context::unlock_keys(keys_unlock_scope& keys) const
{
  wallet_backend& backend = m_backend;
  return scoped_wallet_unlock(m_wallet, *m_shell, [&backend](auto& key) { return backend.verified_password(key); },
                              keys);
}

void command_context::commit_or_save(std::vector<tools::pending_tx>& ptx_vector, bool do_not_relay) const
{
  m_backend.commit_or_save(ptx_vector, do_not_relay);
}

bool command_context::refuse_in_background(const char* ending) const
{
  return m_backend.refuse_in_background(ending);
}

std::optional<tools::password_container> command_context::setting_password() const
{
  return m_backend.verified_password(m_backend.m_rewrite_key);
}

void command_context::rewrite_keys(const tools::password_container& password) const
{
  m_backend.rewrite_keys(password);
}

void command_context::set_keys_encrypted(bool encrypted, const tools::password_container& password) const
{
  const boost::optional<crypto::chacha_key>& key = m_backend.m_rewrite_key;
  if (encrypted)
  {
    if (key)
      m_wallet.encrypt_keys(*key);
    else
      m_wallet.encrypt_keys(password.password());
  }
  else if (key)
    m_wallet.decrypt_keys(*key);
  else
    m_wallet.decrypt_keys(password.password());
}

bool wallet_backend::refuse_in_background(const char* ending)
{
  const char* who = nullptr;
  if (m_wallet->is_background_wallet())
    who = "background wallet";
  else if (m_wallet->is_background_syncing())
    who = "background syncing wallet";
  if (!who)
    return false;
  std::string text = simple_wallet::tr("%s %s");
  const std::size_t first = text.find("%s");
  if (first != std::string::npos)
  {
    text.replace(first, 2, simple_wallet::tr(who));
    const std::size_t second = text.find("%s", first + std::string(simple_wallet::tr(who)).size());
    if (second != std::string::npos)
      text.replace(second, 2, simple_wallet::tr(ending));
  }
  fail_msg_writer() << text;
  return true;
}

// ---------------------------------------------------------------- passwords

std::optional<tools::password_container> wallet_backend::verified_password()
{
  boost::optional<crypto::chacha_key> unused;
  return verified_password(unused);
}

std::optional<tools::password_container> wallet_backend::verified_password(
  boost::optional<crypto::chacha_key>& password_key)
{
  password_key = boost::none;
  const bool confirm = m_wallet_file.empty();
  const bool custom_background =
    m_wallet->is_background_wallet() && m_wallet->background_sync_type() == tools::vivero2::BackgroundSyncCustomPassword;
  const char* text = custom_background
                       ? (confirm ? "Enter a custom password for the background sync cache" : "Background sync cache password")
                       : (confirm ? "Enter a new password for the wallet" : "Wallet password");
  std::optional<tools::password_container> pwd = m_prompter(simple_wallet::tr(text), confirm);
  if (!pwd)
    return std::nullopt;
  if (!m_wallet->verify_password_for_key(pwd->password(), password_key))
  {
    fail_msg_writer() << simple_wallet::tr("invalid password");
    return std::nullopt;
  }
  return pwd;
}

namespace {
bool change_password(command_context& cx, const command_args& args)
{
  std::optional<tools::password_container> old_password = cx.backend().verified_password();
  if (!old_password)
  {
    // At end of input the prompt said so already.
    if (!std::cin.eof())
      fail_msg_writer() << simple_wallet::tr("Your original password was incorrect.");
    return true;
  }
  std::optional<tools::password_container> new_password =
    cx.backend().m_prompter(simple_wallet::tr("Enter a new password for the wallet"), true);
  if (!new_password)
    return true;
  const file_write_step rewrite;
  try
  {
    cx.wallet().change_password(cx.wallet().get_wallet_file(), old_password->password(), new_password->password());
  }
  catch (const tools::error::wallet_logic_error& e)
  {
    rewrite.failure_writer() << simple_wallet::tr("Error with wallet rewrite: ") << e.what();
  }
  return true;
}
} // namespace

void wallet_backend::rewrite_keys(const tools::password_container& password)
{
  if (!m_rewrite_key)
  {
    m_wallet->rewrite(m_wallet_file, password.password());
    return;
  }
  const crypto::chacha_key key = *m_rewrite_key;
  m_rewrite_key = boost::none;
  m_wallet->rewrite(m_wallet_file, key);
}

// ---------------------------------------------------------------- key devices

namespace {
bool hw_key_images_sync(command_context& cx, const command_args& args)
{
  if (cx.wallet().get_device_type() == hw::device::SOFTWARE)
  {
    fail_msg_writer() << simple_wallet::tr("command only supported by HW wallet");
    return true;
  }
  if (!cx.wallet().get_account().get_device().has_ki_cold_sync())
  {
    fail_msg_writer() << simple_wallet::tr("hw wallet does not support cold KI sync");
    return true;
  }
  auto pause = cx.shell().idle_pause_scope();
  cx.backend().key_images_sync_intern();
  return true;
}
} // namespace

void wallet_backend::key_images_sync_intern()
{
  try
  {
    message_writer(orvik::console_color_white, false)
      << simple_wallet::tr("Please confirm the key image sync on the device");
    std::uint64_t spent = 0;
    std::uint64_t unspent = 0;
    const std::uint64_t height = m_wallet->cold_key_image_sync(spent, unspent);
    if (height == 0)
    {
      fail_msg_writer() << simple_wallet::tr("Failed to import key images");
      return;
    }
    success_msg_writer() << simple_wallet::tr("Key images synchronized to height ") << height;
    if (m_wallet->is_trusted_daemon())
      success_msg_writer() << zazorededa::print_money(spent) << simple_wallet::tr(" spent, ")
                           << zazorededa::print_money(unspent) << simple_wallet::tr(" unspent");
    else
      message_writer() << simple_wallet::tr("Running untrusted daemon, cannot determine which transaction output is "
                                            "spent. Use a trusted daemon with --trusted-daemon and run rescan_spent");
  }
  catch (const std::exception& e)
  {
    fail_msg_writer() << simple_wallet::tr("Failed to import key images: ") << e.what();
  }
}

namespace {
bool hw_reconnect(command_context& cx, const command_args& args)
{
  if (cx.wallet().get_device_type() == hw::device::SOFTWARE)
  {
    fail_msg_writer() << simple_wallet::tr("command only supported by HW wallet");
    return true;
  }
  auto pause = cx.shell().idle_pause_scope();
  try
  {
    if (!cx.wallet().reconnect_device())
      fail_msg_writer() << simple_wallet::tr("Failed to reconnect device");
  }
  catch (const std::exception& e)
  {
    fail_msg_writer() << simple_wallet::tr("Failed to reconnect device: ") << simple_wallet::tr(e.what());
  }
  return true;
}
} // namespace

// ---------------------------------------------------------------- saving

namespace {
bool save(command_context& cx, const command_args& args)
{
  const file_write_step store_step;
  try
  {
    auto pause = cx.shell().idle_pause_scope();
    cx.wallet().store();
    success_msg_writer() << simple_wallet::tr("Wallet data saved");
  }
  catch (const std::exception& e)
  {
    store_step.failure_writer() << e.what();
  }
  return true;
}

bool save_watch_only(command_context& cx, const command_args& args)
{
  if (cx.wallet().multisig())
  {
    fail_msg_writer() << simple_wallet::tr("wallet is multisig and cannot save a watch-only version");
    return true;
  }
  std::optional<tools::password_container> pwd = cx.backend().m_prompter(simple_wallet::tr("Password for new watch-only wallet"), true);
  if (!pwd)
  {
    if (!std::cin.eof())
      fail_msg_writer() << simple_wallet::tr("failed to read wallet password");
    return true;
  }
  const file_write_step keys_step;
  try
  {
    std::string new_keys_file;
    cx.wallet().write_watch_only_wallet(cx.backend().m_wallet_file, pwd->password(), new_keys_file);
    success_msg_writer() << simple_wallet::tr("Watch only wallet saved as: ") << new_keys_file;
  }
  catch (const std::exception& e)
  {
    keys_step.failure_writer() << simple_wallet::tr("Failed to save watch only wallet: ") << e.what();
  }
  return true;
}
} // namespace

// ---------------------------------------------------------------- records

namespace {
constexpr shell_command backend_records[] = {
  {"save", "Save the wallet data.",
   &save},
  {"save_watch_only", "Save a watch-only keys file.",
   &save_watch_only},
  {"hw_key_images_sync", "hw_key_images_sync",
   "Synchronizes key images with the hw wallet.",
   &hw_key_images_sync},
  {"hw_reconnect", "hw_reconnect",
   "Attempts to reconnect HW wallet.",
   &hw_reconnect},
  {"password", "Change the wallet's password.",
   &change_password},
};
} // namespace

extern constexpr shell_command_list backend_commands{backend_records};

} // namespace zazorededa
