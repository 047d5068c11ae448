// The transfer history's pieces that need no engine: the words that choose what to list,
// one uniform row per transfer, the order of the rows, and the console line and colour
// of a row. The history commands fill the rows from the engine's records.
#pragma once

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "crypto/crypto_types.h"
#include "crypto/hash.h"
#include "orvik/log.h"
#include "orvik/wipeable_string.h"

namespace zazorededa {

// One row of the history, whatever record it came from.
struct transfer_view
{
  std::string type;
  // The height of a mined row; for an unmined row the same word as type.
  std::variant<std::uint64_t, std::string> block;
  std::uint64_t timestamp = 0;
  std::string direction;
  bool confirmed = false;
  std::uint64_t amount = 0;
  crypto::hash hash{};
  std::string payment_id;
  std::uint64_t fee = 0;
  std::vector<std::pair<std::string, std::uint64_t>> outputs;
  std::set<std::uint32_t> index;
  std::string note;
  std::string unlocked;
};

// What the history words ask for. Every kind is on unless a selector word narrows it.
struct history_selection
{
  bool incoming = true;
  bool outgoing = true;
  bool pending = true;
  bool failed = true;
  bool pool = true;
  bool coinbase = true;
  std::set<std::uint32_t> indices;
  // Mined rows count when min_height < height <= max_height.
  std::uint64_t min_height = 0;
  std::uint64_t max_height = std::numeric_limits<std::uint64_t>::max();
};

// Reads an optional selector, an optional "index=" list and up to two heights from the
// front of words, removing what it takes; a word holding "=" ends the heights and stays.
// False with error set when a height or the index list cannot be read.
bool read_history_words(std::vector<std::string>& words, history_selection& selection, std::string& error);

// Mined rows by height, then time; then unmined rows grouped by their word, each by time.
void sort_transfer_views(std::vector<transfer_view>& rows);

// The minor indices in ascending order, joined by ", ".
std::string index_list_text(const std::set<std::uint32_t>& index);

// The text of block: the height in decimal or the word.
std::string block_text(const transfer_view& row);

// The colour of a row's console line.
orvik::console_colors history_line_colour(const transfer_view& row);

// The console line of a row, without colour or line break.
std::string history_line(const transfer_view& row);

// A transaction's secret keys as one text: 64 lowercase hexadecimal digits of the main
// key, then of each additional key in order. A secret, so held where it is wiped.
orvik::wipeable_string get_tx_key_stream(const crypto::secret_key& tx_key,
                                         const std::vector<crypto::secret_key>& additional_tx_keys);

} // namespace zazorededa
