// The ring and output controls: rings remembered per key image in the shared ring
// database, outputs marked as known spent there (never picked as decoys), and the
// wallet's own outputs frozen against spending.
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <boost/format.hpp>

#include "orvik/get_xtype_from_string.h"
#include "orvik/hex.h"
#include "orvik/span.h"
#include "wallet/engine/vivero2.h"
#include "zazorededa_basic/money.h"
#include "zurezudozaza/commands/backend.h"
#include "zurezudozaza/commands/command_context.h"
#include "zurezudozaza/commands/command_record.h"
#include "zurezudozaza/message_writers.h"
#include "zurezudozaza/lines/ring_file_lines.h"
#include "zurezudozaza/usage_texts.h"

namespace zazorededa {

namespace {
template <typename T>
bool parse_32_bytes(const std::string& text, T& out)
{
  static_assert(sizeof(T) == 32, "32-byte values only");
  return orvik::from_hex::to_buffer(orvik::as_mut_byte_span(out), text);
}

template <typename T>
std::string formatted_hex(const T& value)
{
  std::ostringstream s;
  orvik::to_hex::formatted(s, orvik::as_byte_span(value));
  return s.str();
}

// One "%lu" conversion as scanf makes it (leading blank space, an optional '+'), except
// that a minus sign or a number past 64 bits is refused instead of read as a wrapped or
// saturated value.
bool scan_unsigned(const char*& at, std::uint64_t& value)
{
  while (std::isspace(static_cast<unsigned char>(*at)))
    ++at;
  if (*at == '+')
    ++at;
  if (!std::isdigit(static_cast<unsigned char>(*at)))
    return false;
  value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*at)); ++at)
  {
    const unsigned digit = static_cast<unsigned>(*at - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
      return false;
    value = value * 10 + digit;
  }
  return true;
}

// "<amount>/<offset>"; what follows the offset is ignored, as the scanf form did.
bool parse_output(const std::string& text, tools::vivero2::ringdb_output& output)
{
  const char* at = text.c_str();
  std::uint64_t amount = 0;
  std::uint64_t offset = 0;
  if (!scan_unsigned(at, amount) || *at++ != '/' || !scan_unsigned(at, offset))
    return false;
  output = {amount, offset};
  return true;
}

// Runs work; a standard exception it throws becomes one line: failure (if any) and its text.
template <typename Work>
void reporting_failure(const char* failure, Work work)
{
  try
  {
    work();
  }
  catch (const std::exception& e)
  {
    auto writer = fail_msg_writer();
    if (failure)
      writer << simple_wallet::tr(failure);
    writer << e.what();
  }
}

// Why a mark was not stored, for the failure line.
const char* not_stored_reason(const tools::vivero2& w)
{
  return w.ring_store() ? simple_wallet::tr("the ring database refused it")
                        : simple_wallet::tr("no ring database is open");
}

// The key image word of freeze, thaw and frozen; false after the refusal line.
bool key_image_word(const std::string& word, crypto::key_image& key_image)
{
  if (parse_32_bytes(word, key_image))
    return true;
  fail_msg_writer() << simple_wallet::tr("failed to parse key image");
  return false;
}

// Exactly one word, "<amount>/<offset>"; false after the refusal line.
bool one_output_word(const std::vector<std::string>& args, const char* usage, tools::vivero2::ringdb_output& output)
{
  if (args.size() != 1)
  {
    fail_usage(usage);
    return false;
  }
  if (!parse_output(args[0], output))
  {
    fail_msg_writer() << simple_wallet::tr("Invalid output");
    return false;
  }
  return true;
}

// A file that exists but is no readable file (a folder, no permission) is refused
// aloud rather than read as empty.
bool open_text_file(const std::string& path, std::ifstream& in)
{
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    return false;
  in.open(path, std::ios::binary);
  return in.is_open();
}

bool print_ring(command_context& cx, const command_args& args)
{
  if (args.size() != 1)
  {
    fail_usage(USAGE_PRINT_RING);
    return true;
  }
  crypto::key_image key_image{};
  if (!parse_32_bytes(args[0], key_image))
  {
    fail_msg_writer() << simple_wallet::tr("Invalid key image");
    return true;
  }
  crypto::hash txid{};
  static_assert(sizeof(txid) == sizeof(key_image), "one value read as either");
  std::memcpy(&txid, &key_image, sizeof(txid));

  const scope_guard pause = cx.shell().idle_pause_scope();
  try
  {
    std::vector<tools::vivero2::keyed_ring> rings;
    std::vector<std::uint64_t> ring;
    if (cx.wallet().get_ring(key_image, ring))
      rings.emplace_back(key_image, ring);
    else if (!cx.wallet().get_rings(txid, rings))
    {
      fail_msg_writer() << simple_wallet::tr("Key image either not spent, or spent with ring size 1");
      return true;
    }
    // The key images are those of the wallet's own spends: screen only.
    for (const auto& keyed : rings)
    {
      std::ostringstream line;
      line << orvik::to_hex::string(orvik::as_byte_span(keyed.first)) << " absolute ";
      for (const std::uint64_t index : keyed.second)
        line << index << " ";
      owned_output_writer() << line.str();
    }
    if (!rings.empty())
      owned_outputs_shown("print_ring", rings.size());
  }
  catch (const std::exception& e)
  {
    fail_msg_writer() << simple_wallet::tr("Failed to get key image ring: ") << e.what();
  }
  return true;
}
} // namespace

bool wallet_backend::set_ring_from_file(const std::string& path)
{
  std::error_code ec;
  if (!std::filesystem::exists(path, ec))
  {
    fail_msg_writer() << simple_wallet::tr("File doesn't exist");
    return true;
  }
  std::ifstream in;
  if (!open_text_file(path, in))
  {
    fail_msg_writer() << simple_wallet::tr("Failed to open file");
    return true;
  }
  buffered_line_reader lines(in, ring_file_line_buffer);
  std::string line;
  while (lines.next(line))
  {
    ring_line parsed;
    std::string error;
    if (!read_ring_line(line, parsed, error))
    {
      fail_msg_writer() << error << line;
      continue;
    }
    if (!m_wallet->set_ring(parsed.key_image, parsed.ring, parsed.relative))
      fail_msg_writer() << simple_wallet::tr("Failed to set ring for key image: ") << formatted_hex(parsed.key_image)
                        << ". " << simple_wallet::tr("Continuing.");
  }
  return true;
}

namespace {
bool set_ring(command_context& cx, const command_args& args)
{
  if (args.size() == 1)
    return cx.backend().set_ring_from_file(args[0]);
  if (args.size() < 3)
  {
    fail_usage(USAGE_SET_RING);
    return true;
  }
  crypto::key_image key_image{};
  if (!parse_32_bytes(args[0], key_image))
  {
    fail_msg_writer() << simple_wallet::tr("Invalid key image");
    return true;
  }
  bool relative = false;
  if (args[1] == "relative")
    relative = true;
  else if (args[1] != "absolute")
  {
    fail_msg_writer() << simple_wallet::tr("Missing absolute or relative keyword");
    return true;
  }
  std::vector<std::uint64_t> ring;
  std::uint64_t sum = 0;
  for (std::size_t i = 2; i < args.size(); ++i)
  {
    std::uint64_t index = 0;
    if (!orvik::string_tools::get_xtype_from_string(index, args[i]) || (relative && !ring.empty() && index == 0))
    {
      fail_msg_writer() << simple_wallet::tr("invalid index: must be a strictly positive unsigned integer");
      return true;
    }
    if (relative)
    {
      if (index > std::numeric_limits<std::uint64_t>::max() - sum)
      {
        fail_msg_writer() << simple_wallet::tr("invalid index: indices wrap");
        return true;
      }
      sum += index;
    }
    else if (!ring.empty() && index <= ring.back())
    {
      fail_msg_writer() << simple_wallet::tr("invalid index: indices should be in strictly ascending order");
      return true;
    }
    ring.push_back(index);
  }
  if (!cx.wallet().set_ring(key_image, ring, relative))
    fail_msg_writer() << simple_wallet::tr("failed to set ring");
  return true;
}

bool unset_ring(command_context& cx, const command_args& args)
{
  if (args.empty())
  {
    fail_usage(USAGE_UNSET_RING);
    return true;
  }
  std::vector<crypto::key_image> key_images(args.size());
  for (std::size_t i = 0; i < args.size(); ++i)
    if (!parse_32_bytes(args[i], key_images[i]))
    {
      fail_msg_writer() << simple_wallet::tr("Invalid key image or txid");
      return true;
    }
  crypto::hash txid{};
  std::memcpy(&txid, &key_images[0], sizeof(txid));
  // Removing by key image answers true even when nothing had a ring, so one value
  // without a ring is taken for a transaction id.
  std::vector<std::uint64_t> ring;
  const bool lone_value_without_ring = key_images.size() == 1 && !cx.wallet().get_ring(key_images[0], ring);
  if (lone_value_without_ring || !cx.wallet().unset_ring(key_images))
    if (!cx.wallet().unset_ring(txid))
      fail_msg_writer() << simple_wallet::tr("failed to unset ring");
  return true;
}

bool save_known_rings(command_context& cx, const command_args& args)
{
  (void)args;
  fail_msg_writer() << simple_wallet::tr("save_known_rings is deprecated");
  return true;
}
} // namespace

bool wallet_backend::blackball_from_file(const args_t& args)
{
  std::ifstream in;
  if (!open_text_file(args[0], in))
  {
    fail_msg_writer() << simple_wallet::tr("Failed to open file");
    return true;
  }
  buffered_line_reader lines(in, spent_list_line_buffer);
  spent_list_reader list;
  std::string line;
  while (lines.next(line))
  {
    std::string error;
    if (!list.add_line(line, error))
    {
      fail_msg_writer() << error;
      return true;
    }
  }
  if (args.size() > 1 && args[1] != "add")
  {
    fail_msg_writer() << simple_wallet::tr("Bad argument: ") << args[1] << ": " << simple_wallet::tr("should be \"add\"");
    return true;
  }
  if (!m_wallet->set_blackballed_outputs(list.outputs(), args.size() > 1))
    fail_msg_writer() << simple_wallet::tr("Failed to mark output spent: ") << not_stored_reason(*m_wallet);
  return true;
}

namespace {
bool blackball(command_context& cx, const command_args& args)
{
  if (args.empty())
  {
    fail_usage(USAGE_MARK_OUTPUT_SPENT);
    return true;
  }
  bool result = true;
  reporting_failure("Failed to mark output spent: ", [&] {
    tools::vivero2::ringdb_output output;
    std::error_code ec;
    if (parse_output(args[0], output))
    {
      if (!cx.wallet().blackball_output(output))
        fail_msg_writer() << simple_wallet::tr("Failed to mark output spent: ") << not_stored_reason(cx.wallet());
    }
    else if (std::filesystem::exists(args[0], ec))
      result = cx.backend().blackball_from_file(args);
    else
      fail_msg_writer() << simple_wallet::tr("Invalid output key, and file doesn't exist");
  });
  return result;
}

bool unblackball(command_context& cx, const command_args& args)
{
  tools::vivero2::ringdb_output output;
  if (one_output_word(args, USAGE_MARK_OUTPUT_UNSPENT, output))
    reporting_failure("Failed to mark output unspent: ", [&] {
      // The engine answers false for an output that was not marked too: that one is
      // already as asked.
      if (!cx.wallet().unblackball_output(output) &&
          (!cx.wallet().ring_store() || cx.wallet().is_output_blackballed(output)))
        fail_msg_writer() << simple_wallet::tr("Failed to mark output unspent: ") << not_stored_reason(cx.wallet());
    });
  return true;
}

bool blackballed(command_context& cx, const command_args& args)
{
  tools::vivero2::ringdb_output output;
  if (one_output_word(args, USAGE_IS_OUTPUT_SPENT, output))
    reporting_failure("Failed to check whether output is spent: ", [&] {
      const bool spent = cx.wallet().is_output_blackballed(output);
      message_writer() << (spent ? simple_wallet::tr("Spent: ") : simple_wallet::tr("Not spent: ")) << output.first
                       << "/" << output.second;
    });
  return true;
}

bool freeze_thaw(command_context& cx, const command_args& args, bool freeze)
{
  if (args.empty())
  {
    fail_msg_writer() << boost::format(simple_wallet::tr("usage: %s <key_image>|<pubkey>")) % (freeze ? "freeze" : "thaw");
    return true;
  }
  crypto::key_image key_image{};
  if (!key_image_word(args[0], key_image))
    return true;
  const scope_guard pause = cx.shell().idle_pause_scope();
  reporting_failure(nullptr, [&] {
    if (freeze)
      cx.wallet().freeze(key_image);
    else
      cx.wallet().thaw(key_image);
  });
  return true;
}

bool freeze(command_context& cx, const command_args& args)
{
  return freeze_thaw(cx, args, true);
}

bool thaw(command_context& cx, const command_args& args)
{
  return freeze_thaw(cx, args, false);
}

bool frozen(command_context& cx, const command_args& args)
{
  if (args.empty())
  {
    const scope_guard pause = cx.shell().idle_pause_scope();
    tools::vivero2::owned_output_list transfers;
    cx.wallet().get_transfers(transfers);
    std::size_t lines = 0;
    for (const tools::transfer_details& td : transfers)
      if (cx.wallet().frozen(td))
      {
        owned_output_writer() << simple_wallet::tr("Frozen: ") << formatted_hex(td.m_key_image) << " "
                              << print_money(td.amount());
        ++lines;
      }
    if (lines > 0)
      owned_outputs_shown("frozen", lines);
    return true;
  }
  crypto::key_image key_image{};
  if (!key_image_word(args[0], key_image))
    return true;
  const scope_guard pause = cx.shell().idle_pause_scope();
  // As freeze and thaw do: a key image the wallet does not own is named, not swallowed.
  reporting_failure(nullptr, [&] {
    const bool is_frozen = cx.wallet().frozen(key_image);
    owned_output_writer() << (is_frozen ? simple_wallet::tr("Frozen: ") : simple_wallet::tr("Not frozen: "))
                          << formatted_hex(key_image);
    owned_outputs_shown("frozen", 1);
  });
  return true;
}
} // namespace

// ---------------------------------------------------------------- records

extern constexpr const char* USAGE_PRINT_RING = "print_ring <key_image> | <txid>";
extern constexpr const char* USAGE_SET_RING = "set_ring <filename> | ( <key_image> absolute|relative <index> [<index>...] )";
extern constexpr const char* USAGE_UNSET_RING = "unset_ring <txid> | ( <key_image> [<key_image>...] )";
extern constexpr const char* USAGE_MARK_OUTPUT_SPENT = "mark_output_spent <amount>/<offset> | <filename> [add]";
extern constexpr const char* USAGE_MARK_OUTPUT_UNSPENT = "mark_output_unspent <amount>/<offset>";
extern constexpr const char* USAGE_IS_OUTPUT_SPENT = "is_output_spent <amount>/<offset>";

namespace {
constexpr shell_command rings_records[] = {
  {"print_ring", USAGE_PRINT_RING,
   "Print the ring(s) used to spend a given key image or transaction (if the ring size is > 1)\n\nOutput format:\nKey Image, \"absolute\", list of rings",
   &print_ring},
  {"set_ring", USAGE_SET_RING,
   "Set the ring used for a given key image, so it can be reused in a fork",
   &set_ring},
  {"unset_ring", USAGE_UNSET_RING,
   "Unsets the ring used for a given key image or transaction",
   &unset_ring},
  {"save_known_rings", "save_known_rings",
   "Save known rings to the shared rings database",
   &save_known_rings},
  {"mark_output_spent", USAGE_MARK_OUTPUT_SPENT,
   "Mark output(s) as spent so they never get selected as fake outputs in a ring",
   &blackball},
  {"mark_output_unspent", USAGE_MARK_OUTPUT_UNSPENT,
   "Marks an output as unspent so it may get selected as a fake output in a ring",
   &unblackball},
  {"is_output_spent", USAGE_IS_OUTPUT_SPENT,
   "Checks whether an output is marked as spent",
   &blackballed},
  {"freeze", "freeze <key_image>",
   "Freeze a single output by key image so it will not be used",
   &freeze,
   refused_in_background("cannot freeze/thaw")},
  {"thaw", "thaw <key_image>",
   "Thaw a single output by key image so it may be used again",
   &thaw,
   refused_in_background("cannot freeze/thaw")},
  {"frozen", "frozen <key_image>",
   "Checks whether a given output is currently frozen by key image",
   &frozen,
   refused_in_background("cannot see frozen key images")},
};
} // namespace

extern constexpr shell_command_list rings_commands{rings_records};

} // namespace zazorededa
