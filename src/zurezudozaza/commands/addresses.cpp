// Receiving addresses of the current account, integrated addresses, the address book and
// the QR drawing of an address.
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include <boost/format.hpp>
#include <qrcodegen/qrcodegen.hpp>

#include "crypto/random.h"
#include "orvik/get_xtype_from_string.h"
#include "orvik/hex.h"
#include "wallet/engine/vivero2.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zurezudozaza/commands/backend.h"
#include "zurezudozaza/commands/command_context.h"
#include "zurezudozaza/commands/command_record.h"
#include "zurezudozaza/message_writers.h"
#include "zurezudozaza/spend_questions.h"
#include "zurezudozaza/usage_texts.h"

namespace zazorededa {

namespace {
constexpr std::uint32_t most_new_addresses = 65536;

void print_usage(const char* usage)
{
  fail_msg_writer() << boost::format(simple_wallet::tr("usage: %s")) % usage;
}

bool read_index(const std::string& word, std::uint32_t& index)
{
  return orvik::string_tools::get_xtype_from_string(index, word);
}

// Two module rows per line: the upper one in the top half of a character cell.
void draw_qr_code(const qrcodegen::QrCode& code)
{
  const int size = code.getSize();
  for (int y = -2; y <= size + 1; y += 2)
  {
    std::string line;
    for (int x = -2; x <= size + 1; ++x)
    {
      const bool upper = code.getModule(x, y);
      const bool lower = code.getModule(x, y + 1);
      if (upper && lower)
        line += "\xE2\x96\x88";
      else if (upper)
        line += "\xE2\x96\x80";
      else if (lower)
        line += "\xE2\x96\x84";
      else
        line += ' ';
    }
    std::cout << line << std::endl;
  }
}
} // namespace

std::string words_from(const std::vector<std::string>& words, std::size_t from)
{
  std::string out;
  for (std::size_t i = from; i < words.size(); ++i)
  {
    if (i > from)
      out += ' ';
    out += words[i];
  }
  return out;
}

namespace {
bool print_address(command_context& cx, const command_args& args)
{
  tools::vivero2& w = cx.wallet();
  auto pause = cx.shell().idle_pause_scope();
  const std::uint32_t account = cx.shell().current_subaddress_account();
  tools::vivero2::owned_output_list transfers;
  w.get_transfers(transfers);

  const auto print_line = [&](std::uint32_t minor) {
    bool used = false;
    for (const auto& td : transfers)
      used = used || (td.m_subaddr_index.major == account && td.m_subaddr_index.minor == minor);
    success_msg_writer() << minor << "  " << w.get_subaddress_as_str({account, minor}) << "  "
                         << (minor == 0 ? std::string(simple_wallet::tr("Primary address"))
                                        : w.get_subaddress_label({account, minor}))
                         << " " << (used ? simple_wallet::tr("(used)") : "");
  };
  const auto count = [&] { return static_cast<std::uint32_t>(w.get_num_subaddresses(account)); };

  std::uint32_t first = 0;
  if (args.empty())
    print_line(0);
  else if (args.size() == 1 && args[0] == "all")
  {
    for (std::uint32_t i = 0; i < count(); ++i)
      print_line(i);
  }
  else if (args[0] == "new")
  {
    if (cx.refuse_in_background("cannot add address"))
      return false;
    std::string label = words_from(args, 1);
    if (label.empty())
      label = simple_wallet::tr("(Untitled address)");
    w.add_subaddress(account, label);
    const std::uint32_t index = count() - 1;
    print_line(index);
    w.device_show_address(account, index, boost::none);
  }
  else if (args[0] == "mnew")
  {
    if (cx.refuse_in_background("cannot add addresses"))
      return false;
    if (args.size() != 2)
    {
      fail_msg_writer() << simple_wallet::tr("Expected exactly one argument for the amount of new addresses");
      return true;
    }
    std::uint32_t how_many = 0;
    if (!read_index(args[1], how_many))
    {
      fail_msg_writer() << simple_wallet::tr("failed to parse the amount of new addresses: ") << args[1];
      return true;
    }
    if (how_many > most_new_addresses)
    {
      fail_msg_writer() << simple_wallet::tr("the amount of new addresses must be lower or equal to ")
                        << most_new_addresses;
      return true;
    }
    for (std::uint32_t i = 0; i < how_many; ++i)
    {
      w.add_subaddress(account, simple_wallet::tr("(Untitled address)"));
      print_line(count() - 1);
    }
  }
  else if (args[0] == "one-off")
  {
    if (cx.refuse_in_background("cannot add address"))
      return false;
    if (args.size() != 3)
    {
      fail_msg_writer() << simple_wallet::tr("Expected exactly two arguments for index");
      return true;
    }
    std::uint32_t major = 0, minor = 0;
    if (!read_index(args[1], major) || !read_index(args[2], minor))
    {
      fail_msg_writer() << simple_wallet::tr("failed to parse index: ") << args[1] << " " << args[2];
      return true;
    }
    w.create_one_off_subaddress({major, minor});
    success_msg_writer() << boost::format(simple_wallet::tr("Address at %u %u: %s")) % major % minor %
                              w.get_subaddress_as_str({major, minor});
  }
  else if (args.size() >= 2 && args[0] == "label")
  {
    if (cx.refuse_in_background("cannot modify address"))
      return false;
    std::uint32_t index = 0;
    if (!read_index(args[1], index))
    {
      fail_msg_writer() << simple_wallet::tr("failed to parse index: ") << args[1];
      return true;
    }
    if (index >= count())
    {
      fail_msg_writer() << simple_wallet::tr("specify an index between 0 and ") << (count() - 1);
      return true;
    }
    w.set_subaddress_label({account, index}, words_from(args, 2));
    print_line(index);
  }
  else if (args.size() <= 2 && read_index(args[0], first))
  {
    std::uint32_t second = first;
    if (args.size() == 2 && !read_index(args[1], second))
    {
      fail_msg_writer() << simple_wallet::tr("failed to parse index: ") << args[1];
      return true;
    }
    std::uint32_t index_min = std::min(first, second);
    std::uint32_t index_max = std::max(first, second);
    if (index_min >= count())
    {
      fail_msg_writer() << index_min << simple_wallet::tr(" is already out of bound");
      return true;
    }
    if (index_max >= count())
    {
      message_writer() << index_max << simple_wallet::tr(" exceeds the bound");
      index_max = count() - 1;
    }
    for (std::uint32_t i = index_min; i <= index_max; ++i)
      print_line(i);
  }
  else if (args[0] == "device")
  {
    std::uint32_t index = 0;
    if (args.size() > 1 && !read_index(args[1], index))
    {
      fail_msg_writer() << simple_wallet::tr("failed to parse index: ") << args[1];
      return true;
    }
    if (index >= count())
    {
      fail_msg_writer() << index << simple_wallet::tr(" is out of bounds");
      return true;
    }
    print_line(index);
    w.device_show_address(account, index, boost::none);
  }
  else
    print_usage(USAGE_ADDRESS);
  return true;
}

bool print_integrated_address(command_context& cx, const command_args& args)
{
  tools::vivero2& w = cx.wallet();
  command_args words = args;
  bool on_device = false;
  if (!words.empty() && words[0] == "device")
  {
    on_device = true;
    words.erase(words.begin());
  }
  if (words.size() > 1)
  {
    print_usage(USAGE_INTEGRATED_ADDRESS);
    return true;
  }
  const std::uint32_t account = cx.shell().current_subaddress_account();
  const auto account_zero_only = [account] {
    if (account == 0)
      return true;
    fail_msg_writer() << simple_wallet::tr("Integrated addresses can only be created for account 0");
    return false;
  };

  crypto::hash8 payment_id{};
  if (words.empty())
  {
    if (!account_zero_only())
      return true;
    crypto::generate_random_bytes_thread_safe(sizeof(payment_id), reinterpret_cast<std::uint8_t*>(&payment_id));
    success_msg_writer() << simple_wallet::tr("Random payment ID: ") << payment_id;
    success_msg_writer() << simple_wallet::tr("Matching integrated address: ")
                         << w.get_account().get_public_integrated_address_str(payment_id, w.nettype());
    if (on_device)
      w.device_show_address(account, 0, payment_id);
    return true;
  }
  if (tools::vivero2::parse_short_payment_id(words[0], payment_id))
  {
    if (!account_zero_only())
      return true;
    success_msg_writer() << w.get_account().get_public_integrated_address_str(payment_id, w.nettype());
    if (on_device)
      w.device_show_address(account, 0, payment_id);
    return true;
  }
  address_parse_info info{};
  if (get_account_address_from_str(info, w.nettype(), words[0]))
  {
    if (info.has_payment_id)
    {
      success_msg_writer() << boost::format(simple_wallet::tr("Standard address: %s, payment ID: %s")) %
                                get_account_address_as_str(w.nettype(), false, info.address) %
                                orvik::to_hex::bytes_of(info.payment_id);
      if (on_device)
        w.device_show_address(account, 0, info.payment_id);
    }
    else
      success_msg_writer() << (info.is_subaddress ? simple_wallet::tr("Subaddress: ")
                                                  : simple_wallet::tr("Standard address: "))
                           << get_account_address_as_str(w.nettype(), info.is_subaddress, info.address);
    return true;
  }
  fail_msg_writer() << simple_wallet::tr("failed to parse payment ID or address");
  return true;
}

bool address_book(command_context& cx, const command_args& args)
{
  tools::vivero2& w = cx.wallet();
  if (args.size() == 1 || (!args.empty() && args[0] != "add" && args[0] != "delete"))
  {
    print_usage(USAGE_ADDRESS_BOOK);
    return true;
  }
  if (!args.empty() && args[0] == "add")
  {
    address_parse_info info{};
    if (!get_account_address_from_str_or_url(info, w.nettype(), args[1], oa_prompter))
    {
      fail_msg_writer() << simple_wallet::tr("failed to parse address");
      return true;
    }
    w.add_address_book_row(info.address, info.has_payment_id ? &info.payment_id : nullptr, words_from(args, 2),
                           info.is_subaddress);
  }
  else if (!args.empty())
  {
    std::uint64_t row = 0;
    if (!orvik::string_tools::get_xtype_from_string(row, args[1]))
    {
      fail_msg_writer() << simple_wallet::tr("failed to parse index");
      return true;
    }
    w.delete_address_book_row(row);
  }

  const std::vector<tools::vivero2::address_book_row> book = w.get_address_book();
  if (book.empty())
  {
    success_msg_writer() << simple_wallet::tr("Address book is empty.");
    return true;
  }
  for (std::size_t i = 0; i < book.size(); ++i)
  {
    const auto& row = book[i];
    const std::string address =
      row.m_has_payment_id ? get_account_integrated_address_as_str(w.nettype(), row.m_address, row.m_payment_id)
                           : get_account_address_as_str(w.nettype(), row.m_is_subaddress, row.m_address);
    success_msg_writer() << simple_wallet::tr("Index: ") << i;
    success_msg_writer() << simple_wallet::tr("Address: ") << address;
    success_msg_writer() << simple_wallet::tr("Description: ") << row.m_description << "\n";
  }
  return true;
}

bool show_qr_code(command_context& cx, const command_args& args)
{
  tools::vivero2& w = cx.wallet();
  const std::uint32_t account = cx.shell().current_subaddress_account();
  std::uint32_t index = 0;
  if (!args.empty() && !read_index(args[0], index))
  {
    fail_msg_writer() << simple_wallet::tr("invalid index: must be an unsigned integer");
    return true;
  }
  if (index >= w.get_num_subaddresses(account))
  {
    fail_msg_writer() << index << simple_wallet::tr(" is out of bounds");
    return true;
  }
  const std::string text = std::string("tavrel:") + w.get_subaddress_as_str({account, index});
  try
  {
    draw_qr_code(qrcodegen::QrCode::encodeText(text.c_str(), qrcodegen::QrCode::Ecc::LOW));
  }
  catch (const std::length_error&)
  {
    fail_msg_writer() << simple_wallet::tr("Failed to generate QR code, input too large");
  }
  return true;
}
} // namespace

// ---------------------------------------------------------------- records

extern constexpr const char* USAGE_ADDRESS = "address [ new <label text with white spaces allowed> | mnew <amount of new addresses> | all | <index_min> [<index_max>] | label <index> <label text with white spaces allowed> | device [<index>] | one-off <account> <subaddress>]";
extern constexpr const char* USAGE_INTEGRATED_ADDRESS = "integrated_address [device] [<payment_id> | <address>]";
extern constexpr const char* USAGE_ADDRESS_BOOK = "address_book [(add (<address>|<integrated address>) [<description possibly with whitespaces>])|(delete <index>)]";

namespace {
constexpr shell_command addresses_records[] = {
  {"address", USAGE_ADDRESS,
   "If no arguments are specified or <index> is specified, the wallet shows the default or specified address. If \"all\" is specified, the wallet shows all the existing addresses in the currently selected account. If \"new \" is specified, the wallet creates a new address with the provided label text (which can be empty). If \"mnew\" is specified, the wallet creates as many new addresses as specified by the argument; the default label is set for the new addresses. If \"label\" is specified, the wallet sets the label of the address specified by <index> to the provided label text. If \"one-off\" is specified, the address for the specified index is generated and displayed, and remembered by the wallet",
   &print_address},
  {"integrated_address", USAGE_INTEGRATED_ADDRESS,
   "Encode a payment ID into an integrated address for the current wallet public address (no argument uses a random payment ID), or decode an integrated address to standard address and payment ID",
   &print_integrated_address},
  {"address_book", USAGE_ADDRESS_BOOK,
   "Print all entries in the address book, optionally adding/deleting an entry to/from it.",
   &address_book,
   refused_in_background("cannot get address book")},
  {"show_qr_code", "show_qr_code [<subaddress_index>]",
   "Show address as QR code",
   &show_qr_code},
};
} // namespace

extern constexpr shell_command_list addresses_commands{addresses_records};

} // namespace zazorededa
