// Start-up: the options become one opened, created or restored wallet, then the start
// checks and warnings run.
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>
#include <string_view>

#include <boost/program_options/variables_map.hpp>

#include "common/command_line.h"
#include "crypto/crypto.h"
#include "crypto/passphrase_key.h"
#include "mnemonics/electrum-words.h"
#include "orvik/get_xtype_from_string.h"
#include "orvik/hex.h"
#include "orvik/log.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "wallet/engine/keys_unlocker.h"
#include "wallet/errors/wallet_errors.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zurezudozaza/console_input.h"
#include "zurezudozaza/commands/backend.h"
#include "zurezudozaza/keys_unlock.h"
#include "zurezudozaza/message_writers.h"
#include "zurezudozaza/words/setting_parsers.h"

namespace zazorededa {

namespace {
const char* const init_log_cat = "wallet.zurezudozaza";

template <typename T> T option(const boost::program_options::variables_map& vm, const char* name, T fallback = T())
{
  const auto it = vm.find(name);
  if (it == vm.end() || it->second.empty())
    return fallback;
  const T* v = boost::any_cast<T>(&it->second.value());
  return v ? *v : fallback;
}

bool option_given(const boost::program_options::variables_map& vm, const char* name)
{
  const auto it = vm.find(name);
  return it != vm.end() && !it->second.defaulted() && !it->second.empty();
}

std::string stars() { return std::string(70, '*'); }

void print_secret_key_chars(const crypto::secret_key& key)
{
  static const char hex[] = "0123456789abcdef";
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&key);
  for (std::size_t i = 0; i < sizeof(key); ++i)
  {
    std::cout.put(hex[bytes[i] >> 4]);
    std::cout.put(hex[bytes[i] & 0x0f]);
  }
}

// 64 hex digits into a scalar; false on anything else.
bool parse_secret_key(const orvik::wipeable_string& text, crypto::secret_key& key)
{
  if (text.size() != 64)
    return false;
  return orvik::from_hex::to_buffer({reinterpret_cast<std::uint8_t*>(&key), sizeof(key)},
                                    std::string_view(text.data(), text.size()));
}
} // namespace

bool datestr_to_int(const std::string& date, std::uint16_t& year, std::uint8_t& month, std::uint8_t& day)
{
  if (date.size() != 10 || date[4] != '-' || date[7] != '-')
  {
    fail_msg_writer() << simple_wallet::tr("date format must be YYYY-MM-DD");
    return false;
  }
  std::uint16_t y = 0, m = 0, d = 0;
  if (!orvik::string_tools::get_xtype_from_string(y, date.substr(0, 4)) ||
      !orvik::string_tools::get_xtype_from_string(m, date.substr(5, 2)) ||
      !orvik::string_tools::get_xtype_from_string(d, date.substr(8, 2)))
  {
    fail_msg_writer() << simple_wallet::tr("bad height parameter: ") << date;
    return false;
  }
  year = y;
  month = std::uint8_t(m);
  day = std::uint8_t(d);
  return true;
}

tools::password_prompt_fn wallet_backend::engine_prompter()
{
  return [this](const char* prompt, bool verify) -> boost::optional<tools::password_container> {
    std::optional<tools::password_container> p = m_prompter(prompt, verify);
    if (!p)
      return boost::none;
    return tools::password_container(p->password());
  };
}

bool wallet_backend::handle_command_line(const boost::program_options::variables_map& vm)
{
  m_wallet_file = option<std::string>(vm, "wallet-file");
  m_generate_new_wallet = option<std::string>(vm, "generate-new-wallet");
  m_generate_from_device = option<std::string>(vm, "generate-from-device");
  m_generate_from_view_key = option<std::string>(vm, "generate-from-view-key");
  m_generate_from_spend_key = option<std::string>(vm, "generate-from-spend-key");
  m_generate_from_keys = option<std::string>(vm, "generate-from-keys");
  m_generate_from_multisig_keys = option<std::string>(vm, "generate-from-multisig-keys");
  m_generate_from_json = option<std::string>(vm, "generate-from-json");
  m_mnemonic_language = option<std::string>(vm, "mnemonic-language");
  m_restore_deterministic_wallet =
    option<bool>(vm, "restore-deterministic-wallet") || option<bool>(vm, "restore-from-seed");
  m_restore_multisig_wallet = option<bool>(vm, "restore-multisig-wallet");
  m_non_deterministic = option<bool>(vm, "non-deterministic");
  m_restore_height = option<std::uint64_t>(vm, "restore-height");
  m_restore_date = option<std::string>(vm, "restore-date");
  m_subaddress_lookahead = option<std::string>(vm, "subaddress-lookahead");
  m_use_english_language_names = option<bool>(vm, "use-english-language-names");
  m_do_not_relay = option<bool>(vm, "do-not-relay");
  m_restoring_wallet = !m_generate_from_view_key.empty() || !m_generate_from_spend_key.empty() ||
                       !m_generate_from_keys.empty() || !m_generate_from_multisig_keys.empty() ||
                       !m_generate_from_json.empty() || !m_generate_from_device.empty() ||
                       m_restore_deterministic_wallet || m_restore_multisig_wallet;
  if (m_restore_date.empty())
    return true;
  std::uint16_t year;
  std::uint8_t month, day;
  return datestr_to_int(m_restore_date, year, month, day);
}

bool wallet_backend::ask_wallet_create_if_needed()
{
  LOG_TRACE_CAT(init_log_cat, "simple_wallet::ask_wallet_create_if_needed() started");
  for (;;)
  {
    LOG_TRACE_CAT(init_log_cat, "User asked to specify wallet file name.");
    const std::string prompt =
      m_restoring_wallet
        ? std::string(simple_wallet::tr("Specify a new wallet file name for your restored wallet (e.g., MyWallet).\nWallet file name (or Ctrl-C to quit)"))
        : std::string(simple_wallet::tr("Specify wallet file name (e.g., MyWallet). If the wallet doesn't exist, it will be created.\nWallet file name (or Ctrl-C to quit)"));
    const std::string name = input_line(prompt);
    if (std::cin.eof())
    {
      LOG_ERROR_CAT(init_log_cat, "Unexpected std::cin.eof() - Exited simple_wallet::ask_wallet_create_if_needed()");
      return false;
    }
    if (!tools::vivero2::wallet_valid_path_format(name))
    {
      fail_msg_writer() << simple_wallet::tr("Wallet name not valid. Please try again or use Ctrl-C to quit.");
      continue;
    }
    bool keys_file_exists = false, wallet_file_exists = false;
    tools::vivero2::wallet_exists(name, keys_file_exists, wallet_file_exists);
    LOG_TRACE_CAT(init_log_cat, "wallet_path: " << name);
    LOG_TRACE_CAT(init_log_cat, "keys_file_exists: " << std::boolalpha << keys_file_exists << std::noboolalpha
                                                 << "  wallet_file_exists: " << std::boolalpha << wallet_file_exists
                                                 << std::noboolalpha);
    if (keys_file_exists || wallet_file_exists)
    {
      if (!m_generate_new_wallet.empty() || m_restoring_wallet)
      {
        fail_msg_writer() << simple_wallet::tr("Attempting to generate or restore wallet, but specified file(s) exist.  Exiting to not risk overwriting.");
        return false;
      }
      if (!keys_file_exists)
      {
        fail_msg_writer() << simple_wallet::tr("Key file not found. Failed to open wallet: ") << "\"" << name << "\""
                          << ". Exiting.";
        return false;
      }
      if (wallet_file_exists)
        success_msg_writer() << simple_wallet::tr("Wallet and key files found, loading...");
      else
        success_msg_writer() << simple_wallet::tr("Key file found but not wallet file. Regenerating...");
      m_wallet_file = name;
      return true;
    }
    if (m_restoring_wallet)
    {
      success_msg_writer() << simple_wallet::tr("Generating new wallet...");
      m_generate_new_wallet = name;
      return true;
    }
    message_writer() << simple_wallet::tr("No wallet found with that name. Confirm creation of new wallet named: ")
                     << name;
    const std::string answer = input_line("", true);
    if (std::cin.eof())
    {
      LOG_ERROR_CAT(init_log_cat, "Unexpected std::cin.eof() - Exited simple_wallet::ask_wallet_create_if_needed()");
      return false;
    }
    if (command_line::is_yes(answer))
    {
      success_msg_writer() << simple_wallet::tr("Generating new wallet...");
      m_generate_new_wallet = name;
      return true;
    }
  }
}

// ---------------------------------------------------------------- opening

namespace {

// Whether an open failed in reading the wallet's cache: a cache file that cannot be read, or
// whose bytes do not read as a cache under the wallet's keys (cut short, damaged). Only then
// is removing it worth suggesting: the chain gives the rest back, though not the sends' keys
// it alone holds. A fault of the keys file, its password or its network is not the cache's.
bool failed_reading_the_cache(const std::exception& e, const std::string& cache_file)
{
  if (const auto* unread = dynamic_cast<const tools::error::file_read_error*>(&e))
    return unread->file() == cache_file;
  return dynamic_cast<const tools::error::cache_unreadable*>(&e) != nullptr;
}

} // namespace

std::optional<orvik::wipeable_string> wallet_backend::open_wallet(const boost::program_options::variables_map& vm)
{
  if (!tools::vivero2::wallet_valid_path_format(m_wallet_file))
  {
    fail_msg_writer() << simple_wallet::tr("wallet file path not valid: ") << m_wallet_file;
    return std::nullopt;
  }
  bool keys_file_exists = false, wallet_file_exists = false;
  tools::vivero2::wallet_exists(m_wallet_file, keys_file_exists, wallet_file_exists);
  if (!keys_file_exists)
  {
    fail_msg_writer() << simple_wallet::tr("Key file not found. Failed to open wallet");
    return std::nullopt;
  }
  const bool unattended = !option<std::vector<std::string>>(vm, "command").empty();
  std::optional<orvik::wipeable_string> password;
  try
  {
    auto made = tools::vivero2::make_from_file(vm, unattended, "", engine_prompter());
    m_wallet = std::move(made.first);
    if (!m_wallet)
      return std::nullopt;
    password = made.second.password();
    // The device may ask for a button press, a PIN or a passphrase while the keys are read.
    m_wallet->callback(m_shell->event_receiver());
    m_wallet->load(m_wallet_file, *password);

    std::string opened;
    bool ready = false;
    std::uint32_t threshold = 0, total = 0;
    if (m_wallet->watch_only())
      opened = simple_wallet::tr("Opened watch-only wallet");
    else if (m_wallet->multisig(&ready, &threshold, &total))
    {
      char buf[256];
      std::snprintf(buf, sizeof(buf), simple_wallet::tr("Opened %u/%u multisig wallet%s"), unsigned(threshold),
                    unsigned(total), ready ? "" : " (not yet finalized)");
      opened = buf;
    }
    else if (m_wallet->is_background_wallet())
      opened = simple_wallet::tr("Opened background wallet");
    else
      opened = simple_wallet::tr("Opened wallet");
    message_writer(orvik::console_color_white, true)
      << opened << ": " << m_wallet->get_account().get_public_address_str(m_wallet->nettype());
    if (m_wallet->get_account().get_device())
      message_writer(orvik::console_color_white, true)
        << simple_wallet::tr("Wallet is on device: ") << m_wallet->get_account().get_device().get_name();

    if (m_wallet->is_deprecated())
    {
      bool deterministic = false;
      {
        keys_unlock_scope keys;
        if (!scoped_wallet_unlock(*m_wallet, *m_shell, [this](auto& key) { return verified_password(key); }, keys))
          return std::nullopt;
        deterministic = m_wallet->is_deterministic();
      }
      if (deterministic)
      {
        success_msg_writer(true) << "\n" << simple_wallet::tr("You had been using a deprecated version of the wallet. Please proceed to upgrade your wallet.\n");
        const std::string language = get_mnemonic_language();
        if (language.empty())
          return std::nullopt;
        m_wallet->set_seed_language(language);
        m_wallet->rewrite(m_wallet_file, *password);
        orvik::wipeable_string seed;
        if (m_wallet->get_seed(seed))
          print_seed(seed);
      }
      else
      {
        success_msg_writer(true) << "\n" << simple_wallet::tr("You had been using a deprecated version of the wallet. Your wallet file format is being upgraded now.\n");
        m_wallet->rewrite(m_wallet_file, *password);
      }
    }
  }
  catch (const std::exception& e)
  {
    fail_msg_writer() << simple_wallet::tr("failed to load wallet: ") << e.what();
    // The cache is the only home of the sends' keys and destinations: where another program
    // has the wallet open, removing it cannot help and loses them.
    if (dynamic_cast<const tools::error::keys_file_in_use*>(&e))
    {
      fail_msg_writer() << simple_wallet::tr("Close the other program that has this wallet open and try again");
      return std::nullopt;
    }
    if (m_wallet && password && failed_reading_the_cache(e, m_wallet->get_wallet_file()))
    {
      bool accepted = false;
      try
      {
        accepted = m_wallet->verify_password(*password);
      }
      catch (...)
      {
        accepted = false;
      }
      if (accepted)
      {
        std::string hint = simple_wallet::tr("You may want to remove the file \"%s\" and try again");
        const std::size_t at = hint.find("%s");
        if (at != std::string::npos)
          hint.replace(at, 2, m_wallet->get_wallet_file());
        fail_msg_writer() << hint;
      }
    }
    return std::nullopt;
  }
  success_msg_writer() << stars() << "\n"
                       << simple_wallet::tr("Use the \"help\" command to see a simplified list of available commands.\n")
                       << simple_wallet::tr("Use \"help all\" to see the list of all available commands.\n")
                       << simple_wallet::tr("Use \"help <command>\" to see a command's documentation.\n") << stars();
  return password;
}

// ---------------------------------------------------------------- creating

bool wallet_backend::make_new_engine(const boost::program_options::variables_map& vm,
                                     std::optional<orvik::wipeable_string>& password)
{
  try
  {
    auto made = tools::vivero2::make_new(vm, false, engine_prompter());
    m_wallet = std::move(made.first);
    if (!m_wallet)
      return false;
    password = made.second.password();
  }
  catch (const std::exception& e)
  {
    fail_msg_writer() << simple_wallet::tr("Error creating wallet: ") << e.what();
    return false;
  }
  if (!m_subaddress_lookahead.empty())
  {
    const auto lookahead = parse_subaddress_lookahead(m_subaddress_lookahead);
    if (lookahead)
      m_wallet->set_subaddress_lookahead(lookahead->first, lookahead->second);
  }
  return true;
}

std::string wallet_backend::language_or_option(const std::string& seed_language) const
{
  if (!seed_language.empty())
    return seed_language;
  std::vector<std::string> native;
  crypto::ElectrumWords::get_language_list(native, false);
  if (std::find(native.begin(), native.end(), m_mnemonic_language) != native.end())
    return m_mnemonic_language;
  return std::string();
}

std::optional<orvik::wipeable_string> wallet_backend::new_wallet(const boost::program_options::variables_map& vm,
                                                                 const crypto::secret_key& secret, bool recover,
                                                                 bool non_deterministic, const std::string& seed_language)
{
  std::optional<orvik::wipeable_string> password;
  if (!make_new_engine(vm, password))
    return std::nullopt;

  const bool deprecated_seed = m_restore_deterministic_wallet &&
                               (seed_language == crypto::ElectrumWords::old_language_name ||
                                crypto::ElectrumWords::get_is_old_style_seed(m_electrum_seed));
  std::string language = language_or_option(seed_language);
  if (!non_deterministic && (language.empty() || language == crypto::ElectrumWords::old_language_name) &&
      (!m_restore_deterministic_wallet || deprecated_seed))
  {
    if (deprecated_seed)
      success_msg_writer(true) << "\n" << simple_wallet::tr("You had been using a deprecated version of the wallet. Please use the new seed that we provide.\n");
    language = get_mnemonic_language();
    if (language.empty())
      return std::nullopt;
  }
  m_wallet->set_seed_language(language);

  const bool create_address_file = option<bool>(vm, "create-address-file");
  crypto::secret_key recovery;
  try
  {
    recovery = m_wallet->generate(m_wallet_file, *password, secret, recover, non_deterministic, create_address_file);
  }
  catch (const std::exception& e)
  {
    fail_msg_writer() << simple_wallet::tr("failed to generate new wallet: ") << e.what();
    return std::nullopt;
  }
  message_writer(orvik::console_color_white, true)
    << simple_wallet::tr("Generated new wallet: ") << m_wallet->get_account().get_public_address_str(m_wallet->nettype());
  {
    boost::optional<tools::password_container> unlock_with = tools::password_container(*password);
    tools::wallet_keys_unlocker unlocker(*m_wallet, unlock_with);
    std::cout << simple_wallet::tr("View key: ");
    print_secret_key_chars(m_wallet->get_account().get_keys().m_view_secret_key);
    std::cout << std::endl;
  }
  orvik::wipeable_string seed;
  const bool have_seed = !non_deterministic && crypto::ElectrumWords::bytes_to_words(recovery, seed, language);
  memwipe(&recovery, sizeof(recovery));
  success_msg_writer() << stars() << "\n"
                       << simple_wallet::tr("Your wallet has been generated!\nTo start synchronizing with the daemon, use the \"refresh\" command.\nUse the \"help\" command to see a simplified list of available commands.\nUse \"help all\" command to see the list of all available commands.\nUse \"help <command>\" to see a command's documentation.\nAlways use the \"exit\" command when closing tavrel-wallet-cli to save \nyour current session's state. Otherwise, you might need to synchronize \nyour wallet again (your wallet keys are NOT at risk in any case).\n");
  if (have_seed)
    print_seed(seed);
  success_msg_writer() << stars();
  return password;
}

std::optional<orvik::wipeable_string> wallet_backend::new_wallet(const boost::program_options::variables_map& vm,
                                                                 const zazorededa::account_public_address& address,
                                                                 const boost::optional<crypto::secret_key>& spend_key,
                                                                 const crypto::secret_key& view_key)
{
  std::optional<orvik::wipeable_string> password;
  if (!make_new_engine(vm, password))
    return std::nullopt;
  if (m_restore_height)
    m_wallet->m_refresh_from_block_height = m_restore_height;
  const bool create_address_file = option<bool>(vm, "create-address-file");
  try
  {
    if (spend_key)
      m_wallet->generate(m_wallet_file, *password, address, *spend_key, view_key, create_address_file);
    else
      m_wallet->generate(m_wallet_file, *password, address, view_key, create_address_file);
  }
  catch (const std::exception& e)
  {
    fail_msg_writer() << simple_wallet::tr("failed to generate new wallet: ") << e.what();
    return std::nullopt;
  }
  message_writer(orvik::console_color_white, true)
    << simple_wallet::tr("Generated new wallet: ") << m_wallet->get_account().get_public_address_str(m_wallet->nettype());
  return password;
}

std::optional<orvik::wipeable_string> wallet_backend::new_wallet(const boost::program_options::variables_map& vm,
                                                                 const orvik::wipeable_string& multisig_keys,
                                                                 const orvik::wipeable_string& seed_passphrase,
                                                                 const std::string& seed_language)
{
  std::optional<orvik::wipeable_string> password;
  if (!make_new_engine(vm, password))
    return std::nullopt;
  std::string language = language_or_option(seed_language);
  m_wallet->set_seed_language(language);

  const bool create_address_file = option<bool>(vm, "create-address-file");
  try
  {
    if (seed_passphrase.empty())
      m_wallet->generate(m_wallet_file, *password, multisig_keys, create_address_file);
    else
    {
      const crypto::secret_key key = zazorededa::passphrase_to_key(seed_passphrase);
      const orvik::wipeable_string plain = m_wallet->decrypt<orvik::wipeable_string>(
        std::string(multisig_keys.data(), multisig_keys.size()), key, true);
      m_wallet->generate(m_wallet_file, *password, plain, create_address_file);
    }
    bool ready = false;
    std::uint32_t threshold = 0, total = 0;
    if (!m_wallet->multisig(&ready, &threshold, &total) || !ready)
    {
      fail_msg_writer() << simple_wallet::tr("failed to generate new mutlisig wallet");
      return std::nullopt;
    }
    char buf[256];
    std::snprintf(buf, sizeof(buf), simple_wallet::tr("Generated new %u/%u multisig wallet: "), threshold, total);
    message_writer(orvik::console_color_white, true)
      << buf << m_wallet->get_account().get_public_address_str(m_wallet->nettype());
  }
  catch (const std::exception& e)
  {
    fail_msg_writer() << simple_wallet::tr("failed to generate new wallet: ") << e.what();
    return std::nullopt;
  }
  return password;
}

std::optional<orvik::wipeable_string> wallet_backend::new_wallet(const boost::program_options::variables_map& vm)
{
  std::optional<orvik::wipeable_string> password;
  if (!make_new_engine(vm, password))
    return std::nullopt;
  // The device may ask for a button press, a PIN or a passphrase while the keys are read.
  m_wallet->callback(m_shell->event_receiver());
  if (m_restore_height)
    m_wallet->m_refresh_from_block_height = m_restore_height;
  const bool create_address_file = option<bool>(vm, "create-address-file");
  try
  {
    std::string device_name = tools::vivero2::device_name_option(vm);
    m_wallet->m_device_derivation_path = tools::vivero2::device_derivation_path_option(vm);
    if (device_name.empty())
      device_name = "Ledger";
    m_wallet->restore(m_wallet_file, *password, device_name, create_address_file);
  }
  catch (const std::exception& e)
  {
    fail_msg_writer() << simple_wallet::tr("failed to generate new wallet: ") << e.what();
    return std::nullopt;
  }
  message_writer(orvik::console_color_white, true)
    << simple_wallet::tr("Generated new wallet on hw device: ")
    << m_wallet->get_account().get_public_address_str(m_wallet->nettype());
  return password;
}

// ---------------------------------------------------------------- restore input

bool wallet_backend::read_seed_input()
{
  if (m_non_deterministic)
  {
    fail_msg_writer() << simple_wallet::tr("can't specify both --restore-deterministic-wallet or --restore-multisig-wallet and --non-deterministic");
    return false;
  }
  if (!m_wallet_file.empty())
  {
    if (m_restore_multisig_wallet)
      fail_msg_writer() << simple_wallet::tr("--restore-multisig-wallet uses --generate-new-wallet, not --wallet-file");
    else
      fail_msg_writer() << simple_wallet::tr("--restore-deterministic-wallet uses --generate-new-wallet, not --wallet-file");
    return false;
  }
  if (m_electrum_seed.empty())
  {
    if (m_restore_multisig_wallet)
    {
      m_electrum_seed = input_secure_line(simple_wallet::tr("Specify multisig seed"));
      if (std::cin.eof())
        return false;
      if (m_electrum_seed.empty())
      {
        fail_msg_writer() << simple_wallet::tr("specify a recovery parameter with the --electrum-seed=\"multisig seed here\"");
        return false;
      }
    }
    else
    {
      for (;;)
      {
        orvik::wipeable_string piece = input_secure_line(
          m_electrum_seed.empty() ? simple_wallet::tr("Specify Electrum seed") : simple_wallet::tr("Electrum seed continued"));
        if (std::cin.eof())
          return false;
        if (piece.empty())
        {
          fail_msg_writer() << simple_wallet::tr("specify a recovery parameter with the --electrum-seed=\"words list here\"");
          return false;
        }
        m_electrum_seed += piece;
        m_electrum_seed += ' ';
        std::vector<orvik::wipeable_string> words;
        m_electrum_seed.split(words);
        if (words.size() >= 24)
          break;
      }
    }
  }
  if (m_restore_multisig_wallet)
  {
    std::optional<orvik::wipeable_string> keys = m_electrum_seed.parse_hexstr();
    if (!keys)
    {
      fail_msg_writer() << simple_wallet::tr("Multisig seed failed verification");
      return false;
    }
    m_multisig_keys = *keys;
  }
  else if (!crypto::ElectrumWords::words_to_bytes(m_electrum_seed, m_restore_secret, m_seed_language))
  {
    fail_msg_writer() << simple_wallet::tr("Electrum-style word list failed verification");
    return false;
  }
  std::optional<tools::password_container> pass =
    m_prompter(simple_wallet::tr("Enter seed offset passphrase, empty if none"), false);
  if (std::cin.eof() || !pass)
    return false;
  m_seed_passphrase = pass->password();
  if (!m_seed_passphrase.empty() && !m_restore_multisig_wallet)
    m_restore_secret = zazorededa::decrypt_key(m_restore_secret, m_seed_passphrase);
  return true;
}

bool wallet_backend::read_address(const char* prompt, bool refuse_subaddress, zazorededa::address_parse_info& info)
{
  const std::string text = input_line(simple_wallet::tr(prompt));
  if (std::cin.eof())
    return false;
  if (text.empty())
  {
    fail_msg_writer() << simple_wallet::tr("No data supplied, cancelled");
    return false;
  }
  if (!zazorededa::get_account_address_from_str(info, m_nettype, text))
  {
    fail_msg_writer() << simple_wallet::tr("failed to parse address");
    return false;
  }
  if (refuse_subaddress && info.is_subaddress)
  {
    fail_msg_writer() << simple_wallet::tr("This address is a subaddress which cannot be used here.");
    return false;
  }
  return true;
}

bool wallet_backend::read_secret_key(const char* prompt, const char* parse_error, crypto::secret_key& key)
{
  const orvik::wipeable_string text = input_secure_line(simple_wallet::tr(prompt));
  if (std::cin.eof())
    return false;
  if (text.empty())
  {
    fail_msg_writer() << simple_wallet::tr("No data supplied, cancelled");
    return false;
  }
  if (!parse_secret_key(text, key))
  {
    fail_msg_writer() << simple_wallet::tr(parse_error);
    return false;
  }
  return true;
}

namespace {
bool key_matches(const crypto::secret_key& key, const crypto::public_key& expected, const char* verify_error,
                 const char* mismatch_error)
{
  crypto::public_key pub;
  if (!crypto::secret_key_to_public_key(key, pub))
  {
    fail_msg_writer() << simple_wallet::tr(verify_error);
    return false;
  }
  if (pub != expected)
  {
    fail_msg_writer() << simple_wallet::tr(mismatch_error);
    return false;
  }
  return true;
}
} // namespace

std::optional<orvik::wipeable_string> wallet_backend::restore_from_view_key(const boost::program_options::variables_map& vm)
{
  zazorededa::address_parse_info info{};
  if (!read_address("Standard address", true, info))
    return std::nullopt;
  crypto::secret_key view_key;
  if (!read_secret_key("Secret view key", "failed to parse view key secret key", view_key))
    return std::nullopt;
  if (!key_matches(view_key, info.address.m_view_public_key, "failed to verify view key secret key",
                   "view key does not match standard address"))
    return std::nullopt;
  return new_wallet(vm, info.address, boost::none, view_key);
}

std::optional<orvik::wipeable_string> wallet_backend::restore_from_keys(const boost::program_options::variables_map& vm)
{
  zazorededa::address_parse_info info{};
  if (!read_address("Standard address", true, info))
    return std::nullopt;
  crypto::secret_key spend_key, view_key;
  if (!read_secret_key("Secret spend key", "failed to parse spend key secret key", spend_key))
    return std::nullopt;
  if (!read_secret_key("Secret view key", "failed to parse view key secret key", view_key))
    return std::nullopt;
  if (!key_matches(spend_key, info.address.m_spend_public_key, "failed to verify spend key secret key",
                   "spend key does not match standard address"))
    return std::nullopt;
  if (!key_matches(view_key, info.address.m_view_public_key, "failed to verify view key secret key",
                   "view key does not match standard address"))
    return std::nullopt;
  return new_wallet(vm, info.address, spend_key, view_key);
}

std::optional<orvik::wipeable_string> wallet_backend::restore_from_multisig_keys(const boost::program_options::variables_map& vm)
{
  const std::string type = input_line(simple_wallet::tr("Multisig type (input as M/N with M <= N and M > 1)"));
  if (std::cin.eof())
    return std::nullopt;
  if (type.empty())
  {
    fail_msg_writer() << simple_wallet::tr("No data supplied, cancelled");
    return std::nullopt;
  }
  unsigned m = 0, n = 0;
  if (std::sscanf(type.c_str(), "%u/%u", &m, &n) != 2)
  {
    fail_msg_writer() << simple_wallet::tr("Error: expected M/N, but got: ") << type;
    return std::nullopt;
  }
  if (m <= 1 || n < m)
  {
    fail_msg_writer() << simple_wallet::tr("Error: expected N > 1 and N <= M, but got: ") << type;
    return std::nullopt;
  }
  if (m != n)
  {
    fail_msg_writer() << simple_wallet::tr("Error: M/N is currently unsupported. ");
    return std::nullopt;
  }
  {
    char buf[256];
    std::snprintf(buf, sizeof(buf), simple_wallet::tr("Generating master wallet from %u of %u multisig wallet keys"), m, n);
    message_writer() << buf;
  }
  zazorededa::address_parse_info info{};
  if (!read_address("Multisig wallet address", false, info))
    return std::nullopt;
  crypto::secret_key view_key;
  if (!read_secret_key("Secret view key", "failed to parse secret view key", view_key))
    return std::nullopt;
  if (!key_matches(view_key, info.address.m_view_public_key, "failed to verify secret view key",
                   "view key does not match standard address"))
    return std::nullopt;
  crypto::secret_key spend_key;
  for (unsigned i = 1; i <= n; ++i)
  {
    char prompt[128];
    std::snprintf(prompt, sizeof(prompt), simple_wallet::tr("Secret spend key (%u of %u)"), i, m);
    const orvik::wipeable_string text = input_secure_line(prompt);
    if (std::cin.eof())
      return std::nullopt;
    if (text.empty())
    {
      fail_msg_writer() << simple_wallet::tr("No data supplied, cancelled");
      return std::nullopt;
    }
    crypto::secret_key part;
    if (!parse_secret_key(text, part))
    {
      fail_msg_writer() << simple_wallet::tr("failed to parse spend key secret key");
      return std::nullopt;
    }
    if (i == 1)
      spend_key = part;
    else
      sc_add(reinterpret_cast<unsigned char*>(&spend_key), reinterpret_cast<const unsigned char*>(&spend_key),
             reinterpret_cast<const unsigned char*>(&part));
    memwipe(&part, sizeof(part));
  }
  if (!key_matches(spend_key, info.address.m_spend_public_key, "failed to verify spend key secret key",
                   "spend key does not match standard address"))
    return std::nullopt;
  return new_wallet(vm, info.address, spend_key, view_key);
}

// ---------------------------------------------------------------- restore height

bool wallet_backend::settle_restore_height(const boost::program_options::variables_map& vm)
{
  const bool json_road = !m_generate_from_json.empty();
  const bool device_road = !m_generate_from_device.empty();
  const bool height_given = option_given(vm, "restore-height");
  const bool date_given = !m_restore_date.empty();
  if (!json_road && !device_road)
  {
    m_wallet->refresh_height_given_by_user(height_given || date_given);
    if (!height_given && date_given)
    {
      std::uint16_t year;
      std::uint8_t month, day;
      if (!datestr_to_int(m_restore_date, year, month, day))
        return false;
      try
      {
        m_restore_height = m_wallet->get_blockchain_height_by_date(year, month, day);
        success_msg_writer() << simple_wallet::tr("Restore height is: ") << m_restore_height;
      }
      catch (const std::runtime_error& e)
      {
        fail_msg_writer() << e.what();
        return false;
      }
    }
  }
  if (!m_wallet->refresh_height_given_by_user())
  {
    std::uint32_t version = 0;
    const bool connected = try_connect_to_daemon(false, &version);
    const bool dates = connected && version >= 65542;
    for (;;)
    {
      const std::string answer = input_line(
        dates ? simple_wallet::tr("Restore from specific blockchain height (optional, default 0),\nor alternatively from specific date (YYYY-MM-DD)")
              : simple_wallet::tr("Restore from specific blockchain height (optional, default 0)"));
      if (std::cin.eof())
        return false;
      if (answer.empty())
      {
        m_restore_height = 0;
        break;
      }
      std::uint64_t height = 0;
      if (orvik::string_tools::get_xtype_from_string(height, answer))
      {
        m_restore_height = height;
        break;
      }
      if (!dates)
      {
        fail_msg_writer() << simple_wallet::tr("bad m_restore_height parameter: ") << answer;
        continue;
      }
      std::uint16_t year;
      std::uint8_t month, day;
      if (!datestr_to_int(answer, year, month, day))
        return false;
      try
      {
        height = m_wallet->get_blockchain_height_by_date(year, month, day);
        success_msg_writer() << simple_wallet::tr("Restore height is: ") << height;
        const std::string ok = input_line(simple_wallet::tr("Is this okay?"), true);
        if (std::cin.eof())
          return false;
        if (command_line::is_yes(ok))
        {
          m_restore_height = height;
          break;
        }
      }
      catch (const std::runtime_error& e)
      {
        fail_msg_writer() << e.what();
      }
    }
  }
  if (json_road && m_wallet->refresh_height_given_by_user())
    return true; // the description's own height holds
  // The device road gets here with its height set (given, or confirmed just below the
  // estimate); a given one past the chain's top would skip every block up to it.
  const std::uint64_t estimate = m_wallet->estimate_blockchain_height();
  if (m_restore_height >= estimate)
  {
    success_msg_writer() << simple_wallet::tr("Restore height ") << m_restore_height
                         << simple_wallet::tr(" is not yet reached. The current estimated height is ") << estimate;
    const std::string keep = input_line(simple_wallet::tr("Still apply restore height?"), true);
    if (std::cin.eof() || command_line::is_no(keep))
      m_restore_height = 0;
  }
  m_wallet->m_refresh_from_block_height = m_restore_height;
  return true;
}

bool wallet_backend::confirm_device_start_height()
{
  message_writer() << simple_wallet::tr("No restore height is specified.") << " "
                   << simple_wallet::tr("Assumed you are creating a new account, restore will be done from current estimated blockchain height.")
                   << " "
                   << simple_wallet::tr("Use --restore-height or --restore-date if you want to restore an already setup account from a specific height.");
  const std::string answer = input_line(simple_wallet::tr("Is this okay?"), true);
  if (std::cin.eof() || !command_line::is_yes(answer))
  {
    LOG_ERROR_CAT(init_log_cat, "account creation aborted");
    return false;
  }
  const std::uint64_t estimate = m_wallet->estimate_blockchain_height();
  m_restore_height = estimate > 0 ? estimate - 1 : 0;
  m_wallet->m_refresh_from_block_height = m_restore_height;
  m_wallet->refresh_height_given_by_user(true);
  return true;
}

// ---------------------------------------------------------------- the whole start-up

bool wallet_backend::init(const boost::program_options::variables_map& vm, orvik::wipeable_string& electrum_seed,
                          shell_context& shell)
{
  m_shell = &shell;
  if (tools::vivero2::has_testnet_option(vm) && tools::vivero2::has_stagenet_option(vm))
  {
    fail_msg_writer() << simple_wallet::tr("Can't specify more than one of --testnet and --stagenet");
    return false;
  }
  m_nettype = tools::vivero2::has_testnet_option(vm)    ? TESTNET
              : tools::vivero2::has_stagenet_option(vm) ? STAGENET
                                                        : MAINNET;
  // The seed lives in the shell's wiped string; copy in and wipe ours on every path.
  struct seed_wipe
  {
    orvik::wipeable_string& seed;
    ~seed_wipe() { seed.wipe(); }
  } wipe_own{m_electrum_seed};
  electrum_seed = command_line::get_secret_arg(vm, "electrum-seed");
  m_electrum_seed = electrum_seed;
  if (!handle_command_line(vm))
    return false;

  const std::string* wallet_options[] = {&m_generate_new_wallet, &m_wallet_file, &m_generate_from_view_key,
                                         &m_generate_from_spend_key, &m_generate_from_keys,
                                         &m_generate_from_multisig_keys, &m_generate_from_json, &m_generate_from_device};
  int given_count = 0;
  for (const std::string* o : wallet_options)
    given_count += o->empty() ? 0 : 1;
  if (given_count > 1)
  {
    fail_msg_writer() << simple_wallet::tr("can't specify more than one of --generate-new-wallet=\"wallet_name\", --wallet-file=\"wallet_name\", --generate-from-view-key=\"wallet_name\", --generate-from-spend-key=\"wallet_name\", --generate-from-keys=\"wallet_name\", --generate-from-multisig-keys=\"wallet_name\", --generate-from-json=\"jsonfilename\" and --generate-from-device=\"wallet_name\"");
    return false;
  }
  if (given_count == 0 && !ask_wallet_create_if_needed())
    return false;

  bool multisig_confirmed = false;
  if (m_restore_multisig_wallet)
  {
    fail_msg_writer() << simple_wallet::tr("Multisig is disabled.");
    fail_msg_writer() << simple_wallet::tr("Multisig is an experimental feature and may have bugs. Things that could go wrong include: funds sent to a multisig wallet can't be spent at all, can only be spent with the participation of a malicious group member, or can be stolen by a malicious group member.");
    const std::string answer = input_line(simple_wallet::tr("Do you want to continue restoring a multisig wallet?"), true);
    if (std::cin.eof() || !command_line::is_yes(answer))
    {
      message_writer() << simple_wallet::tr("You have canceled restoring a multisig wallet.");
      return false;
    }
    multisig_confirmed = true;
  }

  std::optional<orvik::wipeable_string> password;
  bool welcome = false;
  if (m_generate_new_wallet.empty() && !m_restoring_wallet)
  {
    if (!m_subaddress_lookahead.empty())
    {
      fail_msg_writer() << simple_wallet::tr("can't specify --subaddress-lookahead and --wallet-file at the same time");
      return false;
    }
    password = open_wallet(vm);
    if (!password)
    {
      LOG_ERROR_CAT(init_log_cat, "failed to open account");
      return false;
    }
  }
  else
  {
    if (!m_subaddress_lookahead.empty() && !parse_subaddress_lookahead(m_subaddress_lookahead))
      return false;
    if ((m_restore_deterministic_wallet || m_restore_multisig_wallet) && !read_seed_input())
      return false;

    bool json_made = false;
    if (!m_generate_from_view_key.empty())
    {
      m_wallet_file = m_generate_from_view_key;
      password = restore_from_view_key(vm);
    }
    else if (!m_generate_from_spend_key.empty())
    {
      m_wallet_file = m_generate_from_spend_key;
      if (!read_secret_key("Secret spend key", "failed to parse spend key secret key", m_restore_secret))
        return false;
      password = new_wallet(vm, m_restore_secret, true, false, "");
    }
    else if (!m_generate_from_keys.empty())
    {
      m_wallet_file = m_generate_from_keys;
      password = restore_from_keys(vm);
    }
    else if (!m_generate_from_multisig_keys.empty())
    {
      m_wallet_file = m_generate_from_multisig_keys;
      password = restore_from_multisig_keys(vm);
    }
    else if (!m_generate_from_json.empty())
    {
      try
      {
        auto made = tools::vivero2::make_from_json(vm, false, m_generate_from_json, engine_prompter());
        m_wallet = std::move(made.first);
        if (!m_wallet)
          return false;
        password = made.second.password();
        m_wallet_file = m_wallet->path();
        json_made = true;
      }
      catch (const std::exception& e)
      {
        fail_msg_writer() << e.what();
        return false;
      }
    }
    else if (!m_generate_from_device.empty())
    {
      m_wallet_file = m_generate_from_device;
      password = new_wallet(vm);
      if (password && !option_given(vm, "restore-height") && !confirm_device_start_height())
        return false;
    }
    else if (!m_generate_new_wallet.empty())
    {
      m_wallet_file = m_generate_new_wallet;
      if (m_restore_multisig_wallet)
        password = new_wallet(vm, m_multisig_keys, m_seed_passphrase, m_seed_language);
      else
        password = new_wallet(vm, m_restore_secret, m_restore_deterministic_wallet, m_non_deterministic, m_seed_language);
    }
    else
    {
      fail_msg_writer() << simple_wallet::tr("specify a wallet path with --generate-new-wallet (not --wallet-file)");
      return false;
    }
    if (!password)
    {
      if (!json_made)
        LOG_ERROR_CAT(init_log_cat, "account creation failed");
      return false;
    }
    welcome = !json_made;

    if (m_restoring_wallet && !settle_restore_height(vm))
      return false;
    if (multisig_confirmed)
      m_wallet->m_enable_multisig = true;
    m_wallet->rewrite(m_wallet_file, *password);
  }
  memwipe(&m_restore_secret, sizeof(m_restore_secret));

  if (!m_wallet)
  {
    fail_msg_writer() << simple_wallet::tr("wallet is null");
    return false;
  }
  const orvik::wipeable_string client_key = command_line::get_secret_arg(vm, "rpc-client-secret-key");
  if (!client_key.empty())
  {
    crypto::secret_key key;
    if (!orvik::from_hex::to_buffer({reinterpret_cast<std::uint8_t*>(&key), sizeof(key)},
                                    std::string_view(client_key.data(), client_key.size())))
    {
      fail_msg_writer() << simple_wallet::tr("RPC client secret key should be 32 byte in hex format");
      return false;
    }
    m_wallet->set_rpc_client_secret_key(key);
  }
  if (!m_wallet->is_trusted_daemon())
    print_untrusted_daemon_warnings();
  if (m_wallet->get_ring_database().empty())
    fail_msg_writer() << simple_wallet::tr("Failed to initialize ring database: privacy enhancing features will be inactive");
  m_wallet->callback(shell.event_receiver());
  if (option<std::vector<std::string>>(vm, "command").empty())
    check_background_mining(*password);
  else
    m_one_shot_password = *password;
  if (welcome)
    message_writer(orvik::console_color_yellow, true)
      << simple_wallet::tr("If you are new to TVRL, type \"welcome\" for a brief overview.");
  return true;
}

void wallet_backend::print_untrusted_daemon_warnings()
{
  char buf[1024];
  std::snprintf(buf, sizeof(buf), simple_wallet::tr("Warning: using an untrusted daemon at %s"),
                m_wallet->get_daemon_address().c_str());
  message_writer(orvik::console_color_red, true) << buf;
  message_writer(orvik::console_color_red, true)
    << simple_wallet::tr("Using a third party daemon can be detrimental to your security and privacy");
  bool ssl = false;
  if (m_wallet->check_connection(nullptr, &ssl, tools::daemon_door::daemon_connect_timeout.count()) && !ssl)
    message_writer(orvik::console_color_red, true)
      << simple_wallet::tr("Using your own without SSL exposes your RPC traffic to monitoring");
  message_writer(orvik::console_color_red, true)
    << simple_wallet::tr("You are strongly encouraged to connect to the TVRL network using your own daemon");
  message_writer(orvik::console_color_red, true)
    << simple_wallet::tr("If you or someone you trust are operating this daemon, you can use --trusted-daemon");
  bool bootstrap = false;
  std::string status;
  if (m_wallet->daemon_bootstrap_in_use(bootstrap, status) && interpret_rpc_response(true, status).empty() && bootstrap)
    message_writer(orvik::console_color_red, true)
      << simple_wallet::tr("Moreover, a daemon is also less secure when running in bootstrap mode");
}

} // namespace zazorededa
