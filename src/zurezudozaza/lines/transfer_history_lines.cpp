#include "zurezudozaza/lines/transfer_history_lines.h"

#include <algorithm>

#include "common/value_format.h"
#include "orvik/get_xtype_from_string.h"
#include "orvik/hex.h"
#include "zazorededa_basic/money.h"
#include "zurezudozaza/lines/csv_row.h"
#include "zurezudozaza/simple_wallet.h"
#include "zurezudozaza/words/transfer_words.h"

namespace zazorededa {

namespace {
struct selector
{
  const char* word;
  bool incoming, outgoing, pending, failed, pool, coinbase;
};

const selector selectors[] = {
  {"in", true, false, false, false, true, true},      {"incoming", true, false, false, false, true, true},
  {"out", false, true, true, true, false, false},     {"outgoing", false, true, true, true, false, false},
  {"pending", false, false, true, false, true, false}, {"failed", false, false, false, true, false, false},
  {"pool", false, false, false, false, true, false},  {"coinbase", false, false, false, false, false, true},
  {"all", true, true, true, true, true, true},        {"both", true, true, true, true, true, true},
};

// A height word; false with error set when it is not an unsigned decimal number.
bool read_height(const std::string& word, const char* what, std::uint64_t& height, std::string& error)
{
  if (orvik::string_tools::get_xtype_from_string(height, word))
    return true;
  error = std::string(simple_wallet::tr(what)) + " " + word;
  return false;
}

std::string hex_of(const crypto::hash& hash)
{
  return orvik::to_hex::string({reinterpret_cast<const std::uint8_t*>(&hash), sizeof(hash)});
}
} // namespace

bool read_history_words(std::vector<std::string>& words, history_selection& selection, std::string& error)
{
  if (!words.empty())
  {
    for (const selector& s : selectors)
    {
      if (words.front() != s.word)
        continue;
      selection.incoming = s.incoming;
      selection.outgoing = s.outgoing;
      selection.pending = s.pending;
      selection.failed = s.failed;
      selection.pool = s.pool;
      selection.coinbase = s.coinbase;
      words.erase(words.begin());
      break;
    }
  }
  if (!words.empty() && words.front().compare(0, 6, "index=") == 0)
  {
    if (!read_subaddress_indices(words.front(), selection.indices, error))
      return false;
    words.erase(words.begin());
  }
  if (!words.empty() && words.front().find('=') == std::string::npos)
  {
    if (!read_height(words.front(), "bad min_height parameter:", selection.min_height, error))
      return false;
    words.erase(words.begin());
  }
  if (!words.empty() && words.front().find('=') == std::string::npos)
  {
    if (!read_height(words.front(), "bad max_height parameter:", selection.max_height, error))
      return false;
    // Heights select min < height <= max: a maximum below the minimum would select
    // nothing and look like an empty history.
    if (selection.max_height < selection.min_height)
    {
      error = std::string(simple_wallet::tr("bad max_height parameter:")) + " " + words.front() + " " +
              simple_wallet::tr("is below min_height") + " " + std::to_string(selection.min_height);
      return false;
    }
    words.erase(words.begin());
  }
  return true;
}

void sort_transfer_views(std::vector<transfer_view>& rows)
{
  std::sort(rows.begin(), rows.end(), [](const transfer_view& a, const transfer_view& b) {
    if (a.confirmed != b.confirmed)
      return a.confirmed;
    if (a.block.index() != b.block.index())
      return a.block.index() < b.block.index();  // a height before a word
    if (a.block != b.block)
      return a.block < b.block;
    return a.timestamp < b.timestamp;
  });
}

std::string index_list_text(const std::set<std::uint32_t>& index)
{
  std::string text;
  for (const std::uint32_t i : index)
  {
    if (!text.empty())
      text += ", ";
    text += std::to_string(i);
  }
  return text;
}

std::string block_text(const transfer_view& row)
{
  if (const std::uint64_t* height = std::get_if<std::uint64_t>(&row.block))
    return std::to_string(*height);
  return std::get<std::string>(row.block);
}

orvik::console_colors history_line_colour(const transfer_view& row)
{
  if (row.type == "failed")
    return orvik::console_color_red;
  if (!row.confirmed)
    return orvik::console_color_default;
  if (row.direction == "in" || row.direction == "block")
    return orvik::console_color_green;
  return orvik::console_color_magenta;
}

std::string history_line(const transfer_view& row)
{
  std::string destinations;
  for (const auto& output : row.outputs)
  {
    if (!destinations.empty())
      destinations += ", ";
    destinations += (row.direction == "in" ? output.first.substr(0, 6) : output.first) + ":" +
                    print_money(output.second);
  }
  if (row.outputs.empty())
    destinations = "-";
  return fit_column(block_text(row), 8, false) + " " + fit_column(row.direction, 6, true) + " " +
         fit_column(row.unlocked, 8, true) + " " +
         fit_column(tools::get_human_readable_timestamp(row.timestamp), 25, true) + " " +
         fit_column(print_money(row.amount), 20, true) + " " + hex_of(row.hash) + " " + row.payment_id + " " +
         fit_column(print_money(row.fee), 14, true) + " " + destinations + " " + index_list_text(row.index) + " - " +
         row.note;
}

orvik::wipeable_string get_tx_key_stream(const crypto::secret_key& tx_key,
                                         const std::vector<crypto::secret_key>& additional_tx_keys)
{
  orvik::wipeable_string text;
  // Sized once: growth past it would cost a reallocation per digit.
  text.reserve(2 * sizeof(crypto::secret_key) * (1 + additional_tx_keys.size()));
  auto append = [&text](const crypto::secret_key& key) {
    static const char digits[] = "0123456789abcdef";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&key);
    for (std::size_t i = 0; i < sizeof(key); ++i)
    {
      text += digits[bytes[i] >> 4];
      text += digits[bytes[i] & 0x0f];
    }
  };
  append(tx_key);
  for (const crypto::secret_key& key : additional_tx_keys)
    append(key);
  return text;
}

} // namespace zazorededa
