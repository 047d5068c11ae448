// The owned-output listings of the current account: one row per output with its state
// ("incoming_transfers"), and the unspent ones grouped by amount with a histogram of the
// heights they were received at ("unspent_outputs"). Both only read. The rows of the first
// reach the screen only: the log notes how many were shown.
#include <algorithm>
#include <limits>
#include <map>
#include <sstream>

#include <boost/format.hpp>

#include "orvik/hex.h"
#include "orvik/span.h"
#include "wallet/engine/vivero2.h"
#include "zazorededa_basic/money.h"
#include "zurezudozaza/commands/backend.h"
#include "zurezudozaza/commands/command_context.h"
#include "zurezudozaza/commands/command_record.h"
#include "zurezudozaza/message_writers.h"
#include "zurezudozaza/lines/ring_display.h"
#include "zurezudozaza/words/transfer_words.h"
#include "zurezudozaza/usage_texts.h"

namespace zazorededa {

namespace {
template <typename T>
std::string bracketed_hex(const T& value)
{
  return "<" + orvik::to_hex::string(orvik::as_byte_span(value)) + ">";
}

std::string key_image_text(const tools::transfer_details& td)
{
  if (td.m_key_image_known)
    return orvik::to_hex::string(orvik::as_byte_span(td.m_key_image));
  if (td.m_key_image_partial)
    return orvik::to_hex::string(orvik::as_byte_span(td.m_key_image)) + "/p";
  return std::string(64, '?');
}

constexpr std::size_t histogram_bins = 50;
constexpr std::size_t histogram_rows = 10;
} // namespace

namespace {
bool show_incoming_transfers(command_context& cx, const command_args& args)
{
  if (args.size() > 3)
  {
    fail_msg_writer() << boost::format(simple_wallet::tr("usage: %s")) % USAGE_INCOMING_TRANSFERS;
    return true;
  }
  const scope_guard pause = cx.shell().idle_pause_scope();
  tools::vivero2& w = cx.wallet();

  auto word = args.begin();
  bool filter = false;
  bool available = false;
  if (word != args.end() && (*word == "available" || *word == "unavailable"))
  {
    filter = true;
    available = *word == "available";
    ++word;
  }
  bool verbose = false;
  bool uses = false;
  std::set<std::uint32_t> subaddr_indices;
  for (; word != args.end(); ++word)
  {
    if (*word == "verbose")
      verbose = true;
    else if (*word == "uses")
      uses = true;
    else if (starts_with(*word, "index="))
    {
      std::set<std::uint32_t> more;
      if (!parse_subaddress_indices(*word, more))
        return true;
      subaddr_indices.insert(more.begin(), more.end());
    }
    else
    {
      fail_msg_writer() << simple_wallet::tr("Invalid keyword: ") << *word;
      break;
    }
  }
  const std::uint64_t chain_height = w.get_blockchain_current_height();
  if (word != args.end())
  {
    fail_msg_writer() << boost::format(simple_wallet::tr("usage: %s")) % USAGE_INCOMING_TRANSFERS;
    return true;
  }

  tools::vivero2::owned_output_list transfers;
  w.get_transfers(transfers);
  const std::uint32_t account = cx.shell().current_subaddress_account();
  std::size_t rows = 0;
  for (const tools::transfer_details& td : transfers)
  {
    if (filter && td.m_spent == available)
      continue;
    if (td.m_subaddr_index.major != account)
      continue;
    if (!subaddr_indices.empty() && subaddr_indices.count(td.m_subaddr_index.minor) == 0)
      continue;
    if (rows == 0)
    {
      const std::string verbose_header =
        verbose ? boost::str(boost::format("%68s%68s") % simple_wallet::tr("pubkey") % simple_wallet::tr("key image"))
                : std::string();
      message_writer() << boost::format("%21s%8s%12s%8s%16s%68s%16s%s") % simple_wallet::tr("amount") %
                            simple_wallet::tr("spent") % simple_wallet::tr("unlocked") % simple_wallet::tr("ringct") %
                            simple_wallet::tr("global index") % simple_wallet::tr("tx id") %
                            simple_wallet::tr("addr index") % verbose_header;
    }
    std::string extra;
    if (verbose)
      extra += boost::str(boost::format("%68s%68s") % bracketed_hex(td.get_public_key()) % key_image_text(td));
    if (uses)
    {
      std::vector<std::uint64_t> heights;
      std::uint64_t before_spend = 0;
      for (const auto& use : td.m_uses)
      {
        heights.push_back(use.first);
        if (use.first < td.m_spent_height)
          ++before_spend;
      }
      const std::pair<std::string, std::string> lines = show_outputs_line(heights, chain_height, before_spend);
      extra += std::string("\n    ") + simple_wallet::tr("Used at heights: ") + lines.first + "\n    " + lines.second;
    }
    const char* lock_state = w.frozen(td)                ? simple_wallet::tr("[frozen]")
                             : w.is_transfer_unlocked(td) ? simple_wallet::tr("unlocked")
                                                          : simple_wallet::tr("locked");
    owned_output_writer(td.m_spent ? orvik::console_color_magenta : orvik::console_color_green, false)
      << boost::format("%21s%8s%12s%8s%16u%68s%16u%s") % print_money(td.amount()) %
           (td.m_spent ? simple_wallet::tr("T") : simple_wallet::tr("F")) % lock_state %
           (td.is_rct() ? simple_wallet::tr("RingCT") : simple_wallet::tr("-")) % td.m_global_output_index %
           bracketed_hex(td.m_txid) % td.m_subaddr_index.minor % extra;
    ++rows;
  }

  if (rows > 0)
  {
    owned_outputs_shown("incoming_transfers", rows);
    success_msg_writer() << boost::format("Found %u/%u transfers") % rows % transfers.size();
  }
  else if (!filter)
    success_msg_writer() << simple_wallet::tr("No incoming transfers");
  else if (available)
    success_msg_writer() << simple_wallet::tr("No incoming available transfers");
  else
    success_msg_writer() << simple_wallet::tr("No incoming unavailable transfers");
  return true;
}

bool unspent_outputs(command_context& cx, const command_args& args)
{
  if (args.size() > 3)
  {
    fail_msg_writer() << boost::format(simple_wallet::tr("usage: %s")) % USAGE_UNSPENT_OUTPUTS;
    return true;
  }
  command_args local_args = args;
  std::set<std::uint32_t> subaddr_indices;
  if (!local_args.empty() && starts_with(local_args[0], "index="))
  {
    if (!parse_subaddress_indices(local_args[0], subaddr_indices))
      return true;
    local_args.erase(local_args.begin());
  }
  std::uint64_t min_amount = 0;
  std::uint64_t max_amount = std::numeric_limits<std::uint64_t>::max();
  for (std::size_t i = 0; i < local_args.size() && i < 2; ++i)
  {
    if (!parse_amount(i == 0 ? min_amount : max_amount, local_args[i]))
    {
      fail_msg_writer() << simple_wallet::tr("amount is wrong: ") << local_args[i];
      return true;
    }
  }
  if (min_amount > max_amount)
  {
    fail_msg_writer() << simple_wallet::tr("<min_amount> should be smaller than <max_amount>");
    return true;
  }

  const scope_guard pause = cx.shell().idle_pause_scope();
  tools::vivero2::owned_output_list transfers;
  cx.wallet().get_transfers(transfers);
  const std::uint32_t account = cx.shell().current_subaddress_account();
  std::map<std::uint64_t, std::vector<const tools::transfer_details*>> by_amount;
  std::uint64_t min_height = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t max_height = 0;
  std::uint64_t found_min_amount = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t found_max_amount = 0;
  std::uint64_t count = 0;
  for (const tools::transfer_details& td : transfers)
  {
    const std::uint64_t amount = td.amount();
    if (td.m_spent || amount < min_amount || amount > max_amount || td.m_subaddr_index.major != account ||
        (!subaddr_indices.empty() && subaddr_indices.count(td.m_subaddr_index.minor) == 0))
      continue;
    by_amount[amount].push_back(&td);
    min_height = std::min(min_height, td.m_block_height);
    max_height = std::max(max_height, td.m_block_height);
    found_min_amount = std::min(found_min_amount, amount);
    found_max_amount = std::max(found_max_amount, amount);
    ++count;
  }
  if (count == 0)
  {
    success_msg_writer() << simple_wallet::tr("There is no unspent output in the specified address");
    return true;
  }

  for (const auto& group : by_amount)
  {
    success_msg_writer() << simple_wallet::tr("\nAmount: ") << print_money(group.first)
                         << simple_wallet::tr(", number of keys: ") << group.second.size();
    for (std::size_t i = 0; i < group.second.size(); i += 8)
    {
      std::ostringstream line;
      for (std::size_t j = i; j < group.second.size() && j < i + 8; ++j)
        line << group.second[j]->m_block_height << simple_wallet::tr(" ");
      success_msg_writer() << line.str();
    }
  }
  success_msg_writer() << simple_wallet::tr("\nMin block height: ") << min_height
                       << simple_wallet::tr("\nMax block height: ") << max_height
                       << simple_wallet::tr("\nMin amount found: ") << print_money(found_min_amount)
                       << simple_wallet::tr("\nMax amount found: ") << print_money(found_max_amount)
                       << simple_wallet::tr("\nTotal count: ") << count;

  const double span = double(max_height - min_height) + 1.0;
  const double bin_size = span * 0.02;
  const double scale = 50.0 / span;
  std::vector<std::uint64_t> bins(histogram_bins, 0);
  std::uint64_t max_bin_count = 0;
  for (const auto& group : by_amount)
    for (const tools::transfer_details* td : group.second)
    {
      std::uint64_t bin = static_cast<std::uint64_t>(double(td->m_block_height - min_height + 1) * scale);
      if (bin > histogram_bins - 1)
        bin = histogram_bins - 1;
      max_bin_count = std::max(max_bin_count, ++bins[bin]);
    }
  if (max_bin_count > histogram_rows)
  {
    const double ratio = double(histogram_rows) / double(max_bin_count);
    for (std::uint64_t& bin : bins)
    {
      double scaled = double(bin) * ratio;
      if (bin != 0 && scaled < 1.0)
        scaled = 1.0;
      bin = static_cast<std::uint64_t>(scaled);
    }
  }
  std::vector<std::string> rows(histogram_rows, std::string(histogram_bins, ' '));
  for (std::size_t y = 0; y < histogram_rows; ++y)
    for (std::size_t x = 0; x < histogram_bins; ++x)
      if (bins[x] > y)
        rows[y][x] = '*';

  const double outputs_per_star = max_bin_count < histogram_rows ? 1.0 : double(max_bin_count) * 0.1;
  success_msg_writer() << simple_wallet::tr("\nBin size: ") << bin_size << simple_wallet::tr("\nOutputs per *: ")
                       << outputs_per_star;
  std::ostringstream histogram;
  histogram << simple_wallet::tr("count\n  ^\n");
  for (std::size_t y = histogram_rows; y-- > 0;)
    histogram << simple_wallet::tr("  |") << rows[y] << simple_wallet::tr("|\n");
  histogram << simple_wallet::tr("  +") << std::string(histogram_bins, '-') << simple_wallet::tr("+--> block height\n")
            << simple_wallet::tr("   ^") << std::string(histogram_bins - 2, ' ') << simple_wallet::tr("^\n")
            << simple_wallet::tr("  ") << min_height << std::string(42, ' ') << max_height;
  success_msg_writer() << histogram.str();
  return true;
}
} // namespace

// ---------------------------------------------------------------- records

extern constexpr const char* USAGE_INCOMING_TRANSFERS = "incoming_transfers [available|unavailable] [verbose] [uses] [index=<N1>[,<N2>[,...]]]";
extern constexpr const char* USAGE_UNSPENT_OUTPUTS = "unspent_outputs [index=<N1>[,<N2>,...]] [<min_amount> [<max_amount>]]";

namespace {
constexpr shell_command outputs_records[] = {
  {"incoming_transfers", USAGE_INCOMING_TRANSFERS,
   "Show the incoming transfers, all or filtered by availability and address index.\n\nOutput format:\nAmount, Spent(\"T\"|\"F\"), \"frozen\"|\"locked\"|\"unlocked\", RingCT, Global Index, Transaction Hash, Address Index, [Public Key, Key Image] ",
   &show_incoming_transfers},
  {"unspent_outputs", USAGE_UNSPENT_OUTPUTS,
   "Show the unspent outputs of a specified address within an optional amount range.",
   &unspent_outputs},
};
} // namespace

extern constexpr shell_command_list outputs_commands{outputs_records};

} // namespace zazorededa
