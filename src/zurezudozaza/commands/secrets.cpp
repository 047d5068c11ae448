// Showing seeds and keys, and changing the seed language. Secrets go to standard
// output one character at a time and never into a log line or a text buffer.
#include <iostream>
#include <memory>
#include <string>

#include <boost/algorithm/string/replace.hpp>

#include "mnemonics/electrum-words.h"
#include "orvik/hex.h"
#include "wallet/engine/keys_unlocker.h"
#include "zurezudozaza/commands/command_record.h"
#include "zurezudozaza/console_input.h"
#include "zurezudozaza/commands/backend.h"
#include "zurezudozaza/commands/command_context.h"
#include "zurezudozaza/keys_unlock.h"
#include "zurezudozaza/message_writers.h"

namespace zazorededa {

namespace {
void print_secret_key(const crypto::secret_key& key)
{
  static const char hex[] = "0123456789abcdef";
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&key);
  for (std::size_t i = 0; i < sizeof(key); ++i)
  {
    std::cout.put(hex[bytes[i] >> 4]);
    std::cout.put(hex[bytes[i] & 0x0f]);
  }
}

boost::optional<tools::password_container> to_boost(const std::optional<tools::password_container>& pwd)
{
  if (!pwd)
    return boost::none;
  return tools::password_container(pwd->password());
}

} // namespace

bool scoped_wallet_unlock(tools::vivero2& wallet, shell_context& shell, const password_key_check& verify, keys_unlock_scope& out)
{
  out.pause = shell.idle_pause_scope();
  boost::optional<crypto::chacha_key> password_key;
  if (wallet.m_ask_password != tools::vivero2::prompt_never && !wallet.is_unattended())
  {
    out.password = verify(password_key);
    if (!out.password)
      return false;
  }
  if (password_key)
  {
    // The key that passed the check opens the scope: one derivation per command.
    const bool wanted = wallet.keeps_keys_encrypted() && !wallet.is_background_syncing();
    out.unlocker = std::make_unique<tools::wallet_keys_unlocker>(wallet, wanted, *password_key);
    password_key = boost::none;
  }
  else
  {
    out.unlocker = std::make_unique<tools::wallet_keys_unlocker>(wallet, to_boost(out.password));
  }
  return true;
}

void wallet_backend::print_seed(const orvik::wipeable_string& seed)
{
  std::string note = simple_wallet::tr(
    "NOTE: the following %s can be used to recover access to your wallet. Write them down and store them somewhere safe and secure. Please do not store them in your email or on file storage services outside of your immediate control.\n");
  boost::replace_first(note, "%s", m_wallet->multisig() ? simple_wallet::tr("string") : simple_wallet::tr("25 words"));
  success_msg_writer(true) << "\n" << note;
  std::size_t spaces = 0;
  const char* text = seed.data();
  for (std::size_t i = 0; i < seed.size(); ++i)
  {
    const char c = text[i];
    if (c == ' ')
    {
      ++spaces;
      if (spaces == 8 || spaces == 16)
      {
        std::cout.put('\n');
        continue;
      }
    }
    std::cout.put(c);
  }
  std::cout << std::endl;
}

bool wallet_backend::print_seed(bool encrypted)
{
  if (m_wallet->get_device_type() != hw::device::SOFTWARE)
  {
    fail_msg_writer() << simple_wallet::tr("command not supported by HW wallet");
    return true;
  }
  if (m_wallet->watch_only())
  {
    fail_msg_writer() << simple_wallet::tr("wallet is watch-only and has no seed");
    return true;
  }
  if (refuse_in_background("has no seed"))
    return false;
  bool ready = false;
  const bool multisig = m_wallet->multisig(&ready, nullptr, nullptr);
  if (multisig && !ready)
  {
    fail_msg_writer() << simple_wallet::tr("wallet is multisig but not yet finalized");
    return true;
  }
  keys_unlock_scope keys;
  if (!scoped_wallet_unlock(*m_wallet, *m_shell, [this](auto& key) { return verified_password(key); }, keys))
    return true;
  if (!multisig && !m_wallet->is_deterministic())
  {
    fail_msg_writer() << simple_wallet::tr("wallet is non-deterministic and has no seed");
    return true;
  }
  orvik::wipeable_string passphrase;
  if (encrypted)
  {
    std::optional<tools::password_container> pass =
      m_prompter(simple_wallet::tr("Enter optional seed offset passphrase, empty to see raw seed"), true);
    if (std::cin.eof() || !pass)
      return true;
    passphrase = pass->password();
  }
  orvik::wipeable_string seed;
  // A multisig wallet's seed is the hex text of the group's keys.
  if (multisig ? m_wallet->get_multisig_seed(seed, passphrase) : m_wallet->get_seed(seed, passphrase))
    print_seed(seed);
  else
    fail_msg_writer() << simple_wallet::tr("Failed to retrieve seed");
  return true;
}

std::string wallet_backend::get_mnemonic_language()
{
  std::vector<std::string> native, english;
  crypto::ElectrumWords::get_language_list(native, false);
  crypto::ElectrumWords::get_language_list(english, true);
  const std::vector<std::string>& shown = m_use_english_language_names ? english : native;
  std::cout << simple_wallet::tr("List of available languages for your wallet's seed:") << std::endl;
  std::cout << simple_wallet::tr("If your display freezes, exit blind with ^C, then run again with --use-english-language-names")
            << std::endl;
  for (std::size_t i = 0; i < shown.size(); ++i)
    std::cout << i << " : " << shown[i] << std::endl;
  for (;;)
  {
    const std::string answer = input_line(simple_wallet::tr("Enter the number corresponding to the language of your choice"));
    if (std::cin.eof())
      return std::string();
    int choice = -1;
    try
    {
      choice = std::stoi(answer);
    }
    catch (const std::exception&)
    {
      choice = -1;
    }
    if (choice < 0 || std::size_t(choice) >= native.size())
    {
      fail_msg_writer() << simple_wallet::tr("invalid language choice entered. Please try again.\n");
      continue;
    }
    return native[choice];
  }
}

bool wallet_backend::seed_set_language(const args_t& args)
{
  if (m_wallet->get_device_type() != hw::device::SOFTWARE)
  {
    fail_msg_writer() << simple_wallet::tr("command not supported by HW wallet");
    return true;
  }
  if (m_wallet->multisig())
  {
    fail_msg_writer() << simple_wallet::tr("wallet is multisig and has no seed");
    return true;
  }
  if (m_wallet->watch_only())
  {
    fail_msg_writer() << simple_wallet::tr("wallet is watch-only and has no seed");
    return true;
  }
  if (refuse_in_background("has no seed"))
    return false;
  std::optional<tools::password_container> password;
  {
    keys_unlock_scope keys;
    if (!scoped_wallet_unlock(*m_wallet, *m_shell, [this](auto& key) { return verified_password(key); }, keys))
      return true;
    if (!m_wallet->is_deterministic())
    {
      fail_msg_writer() << simple_wallet::tr("wallet is non-deterministic and has no seed");
      return true;
    }
    // The rewrite needs the password even when the settings did not ask for it.
    if (!keys.password)
    {
      keys.password = verified_password();
      if (!keys.password)
      {
        fail_msg_writer() << simple_wallet::tr("Incorrect password");
        return true;
      }
    }
    password = std::move(keys.password);
  }
  const std::string language = get_mnemonic_language();
  if (language.empty())
    return true;
  m_wallet->set_seed_language(language);
  rewrite_keys(*password);
  return true;
}

namespace {
bool viewkey(command_context& cx, const command_args& args)
{
  if (cx.wallet().get_device_type() != hw::device::SOFTWARE)
  {
    std::cout << "secret: On device. Not available" << std::endl;
  }
  else
  {
    keys_unlock_scope keys;
    if (!cx.unlock_keys(keys))
      return true;
    std::cout << "secret: ";
    print_secret_key(cx.wallet().get_account().get_keys().m_view_secret_key);
    std::cout << std::endl;
  }
  std::cout << "public: "
            << orvik::to_hex::string({reinterpret_cast<const std::uint8_t*>(
                                        &cx.wallet().get_account().get_keys().m_account_address.m_view_public_key),
                                      sizeof(crypto::public_key)})
            << std::endl;
  return true;
}

bool spendkey(command_context& cx, const command_args& args)
{
  if (cx.wallet().watch_only())
  {
    fail_msg_writer() << simple_wallet::tr("wallet is watch-only and has no spend key");
    return true;
  }
  if (cx.refuse_in_background("has no spend key"))
    return false;
  if (cx.wallet().get_device_type() != hw::device::SOFTWARE)
  {
    std::cout << "secret: On device. Not available" << std::endl;
  }
  else
  {
    keys_unlock_scope keys;
    if (!cx.unlock_keys(keys))
      return true;
    std::cout << "secret: ";
    print_secret_key(cx.wallet().get_account().get_keys().m_spend_secret_key);
    std::cout << std::endl;
  }
  std::cout << "public: "
            << orvik::to_hex::string({reinterpret_cast<const std::uint8_t*>(
                                        &cx.wallet().get_account().get_keys().m_account_address.m_spend_public_key),
                                      sizeof(crypto::public_key)})
            << std::endl;
  return true;
}

bool restore_height(command_context& cx, const command_args& args)
{
  success_msg_writer() << cx.wallet().m_refresh_from_block_height;
  return true;
}
} // namespace

namespace {
bool seed(command_context& cx, const command_args&)
{
  return cx.backend().print_seed(false);
}

bool encrypted_seed(command_context& cx, const command_args&)
{
  return cx.backend().print_seed(true);
}
} // namespace

// ---------------------------------------------------------------- records

namespace {
constexpr shell_command secrets_records[] = {
  {"viewkey", "Display the private view key.",
   &viewkey},
  {"spendkey", "Display the private spend key.",
   &spendkey},
  {"seed", "Display the Electrum-style mnemonic seed",
   &seed},
  {"restore_height", "Display the restore height",
   &restore_height},
  {"encrypted_seed", "Display the encrypted Electrum-style mnemonic seed.",
   &encrypted_seed},
};
} // namespace

extern constexpr shell_command_list secrets_commands{secrets_records};

} // namespace zazorededa
