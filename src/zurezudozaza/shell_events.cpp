// The shell's side of the engine's events: the lines printed while a refresh finds
// blocks, receipts and spends, the progress line, and the key device's requests.
//
// These run on whichever thread is inside the engine: the console thread during a
// command, the idle thread during an automatic refresh. They read only atomics of the
// shell and write standard output.
#define WALLET_THROW_CATEGORY "wallet.zurezudozaza"

#include <iostream>

#include "common/command_line.h"
#include "common/password.h"
#include "orvik/log.h"
#include "orvik/hex.h"
#include "orvik/span.h"
#include "wallet/errors/wallet_errors.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zurezudozaza/console_input.h"
#include "zurezudozaza/message_writers.h"
#include "zurezudozaza/simple_wallet.h"

namespace zazorededa {

namespace {
const char* const events_log_cat = "wallet.zurezudozaza";

std::string hex_id(const crypto::hash& id)
{
  return orvik::to_hex::string(orvik::as_byte_span(id));
}

// Heights from which a transfer's payment id earns a note, by network.
std::uint64_t payment_id_note_height(network_type nettype)
{
  switch (nettype)
  {
  case TESTNET:
    return 1000000;
  case STAGENET:
    return 50000;
  default:
    return 1650000;
  }
}
// On a terminal an event line starts over the progress line; a file or a pipe gets no
// progress line, and a carriage return there only garbles the text.
const char* line_start(bool terminal)
{
  return terminal ? "\r" : "";
}
} // namespace

// ---------------------------------------------------------------- progress line

void simple_wallet::refresh_progress_reporter_t::update(std::uint64_t height, bool force)
{
  if (!m_simple_wallet.stdout_is_terminal())
    return;
  const auto now = std::chrono::system_clock::now();
  if (now - m_blockchain_height_update_time > std::chrono::seconds(30) || m_blockchain_height <= height)
  {
    update_blockchain_height();
    m_blockchain_height = std::max(m_blockchain_height, height);
  }
  if (now - m_print_time > std::chrono::milliseconds(20) || force)
  {
    std::cout << tr("Height ") << height << " / " << m_blockchain_height << '\r' << std::flush;
    m_print_time = now;
  }
}

void simple_wallet::refresh_progress_reporter_t::update_blockchain_height()
{
  std::string err;
  const std::uint64_t height = m_simple_wallet.m_wallet->get_daemon_blockchain_height(err);
  if (err.empty())
  {
    m_blockchain_height = height;
    m_blockchain_height_update_time = std::chrono::system_clock::now();
  }
  else
  {
    LOG_ERROR_CAT(events_log_cat, "Failed to get current blockchain height: " << err);
  }
}

// ---------------------------------------------------------------- chain events

void simple_wallet::on_new_block(std::uint64_t height, const zazorededa::block& block)
{
  // The fast sync reports ids it fetched without their blocks with an empty block.
  if (!block.miner_tx.vin.empty())
    ++m_scanned_blocks_reported;
  if (m_locked.load() || m_auto_refresh_running.load())
    return;
  m_refresh_progress_reporter.update(height, false);
}

void simple_wallet::on_money_received(std::uint64_t height, const crypto::hash& txid, const zazorededa::transaction& tx,
                                      std::uint64_t amount, std::uint64_t burnt,
                                      const zazorededa::subaddress_index& subaddr_index, bool is_change,
                                      std::uint64_t unlock_time)
{
  if (m_locked.load())
    return;
  std::string burn_note;
  if (burnt != 0)
    burn_note = " (" + print_money(amount) + " yet " + print_money(burnt) + " was burnt)";
  message_writer(orvik::console_color_green, false)
    << line_start(m_stdout_is_terminal) << tr("Height ") << height << ", " << tr("txid ") << "<" << hex_id(txid) << ">, "
    << print_money(amount - burnt) << burn_note << ", " << tr("idx ") << subaddr_index.major << "/"
    << subaddr_index.minor;

  if (height >= payment_id_note_height(m_wallet->nettype()) && !is_change)
  {
    std::vector<tx_extra_field_variant> fields;
    parse_tx_extra(tx.extra, fields); // a bad tail only hides the fields in it
    crypto::hash8 payment_id8{};
    tx_extra_nonce extra_nonce;
    tx_extra_pub_key pub_key_field;
    bool have_nonce = false;
    if (find_tx_extra_field_by_type(fields, pub_key_field))
    {
      have_nonce = find_tx_extra_field_by_type(fields, extra_nonce);
      if (have_nonce && get_encrypted_payment_id_from_tx_extra_nonce(extra_nonce.nonce, payment_id8))
        m_wallet->decrypt_payment_id(payment_id8, pub_key_field.pub_key);
    }
    if (payment_id8 != crypto::null_hash8)
      message_writer() << tr("NOTE: this transaction uses an encrypted payment ID: consider using subaddresses instead");
    crypto::hash payment_id;
    if (have_nonce && get_payment_id_from_tx_extra_nonce(extra_nonce.nonce, payment_id))
      message_writer(orvik::console_color_red, false)
        << tr("WARNING: this transaction uses an unencrypted payment ID: these are obsolete and ignored. Use subaddresses instead.");
  }
  if (unlock_time != 0 && !is_coinbase(tx))
    message_writer() << tr("NOTE: This transaction is locked, see details with: show_transfer ") << hex_id(txid);

  if (m_auto_refresh_running.load())
    m_cmd_binder.print_prompt();
  else
    m_refresh_progress_reporter.update(height, true);
}

void simple_wallet::on_unconfirmed_money_received(std::uint64_t, const crypto::hash&, const zazorededa::transaction&,
                                                  std::uint64_t, const zazorededa::subaddress_index&)
{
}

void simple_wallet::on_money_spent(std::uint64_t height, const crypto::hash& txid, const zazorededa::transaction&,
                                   std::uint64_t amount, const zazorededa::transaction&,
                                   const zazorededa::subaddress_index& subaddr_index)
{
  if (m_locked.load())
    return;
  message_writer(orvik::console_color_magenta, false)
    << line_start(m_stdout_is_terminal) << tr("Height ") << height << ", " << tr("txid ") << "<" << hex_id(txid) << ">, " << tr("spent ")
    << print_money(amount) << ", " << tr("idx ") << subaddr_index.major << "/" << subaddr_index.minor;
  if (m_auto_refresh_running.load())
    m_cmd_binder.print_prompt();
  else
    m_refresh_progress_reporter.update(height, true);
}

void simple_wallet::on_skip_transaction(std::uint64_t, const crypto::hash&, const zazorededa::transaction&)
{
}

// ---------------------------------------------------------------- key device

void simple_wallet::on_device_button_request(std::uint64_t)
{
  message_writer(orvik::console_color_white, false) << tr("Device requires attention");
}

boost::optional<orvik::wipeable_string> simple_wallet::on_device_pin_request()
{
  auto pwd_container = tools::password_container::prompt(false, tr("Enter device PIN"), true);
  WALLET_THROW_IF(!pwd_container, tools::error::password_entry_failed, tr("Failed to read device PIN"));
  return pwd_container->password();
}

boost::optional<orvik::wipeable_string> simple_wallet::on_device_passphrase_request(bool& on_device)
{
  if (on_device)
  {
    const std::string answer = input_line(
      tr("Device asks for passphrase. Do you want to enter the passphrase on device (Y) (or on the host (N))?"));
    if (std::cin.eof() || command_line::is_yes(answer))
    {
      message_writer(orvik::console_color_white, true) << tr("Please enter the device passphrase on the device");
      return boost::none;
    }
  }
  on_device = false;
  auto pwd_container = tools::password_container::prompt(false, tr("Enter device passphrase"), true);
  WALLET_THROW_IF(!pwd_container, tools::error::password_entry_failed, tr("Failed to read device passphrase"));
  return pwd_container->password();
}

} // namespace zazorededa
