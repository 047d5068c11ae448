// Heights pinned to block hashes, and optionally to cumulative difficulties.
//
// A block at a checkpointed height must carry exactly the pinned hash, and an
// alternative chain may not fork at or below the newest checkpoint the main chain
// has passed. Entries come from the built-in list of each network, from a JSON
// file and from DNS TXT records that a majority of the checkpoint hosts agree on.
// Invariants: an entry, once in, is never replaced by another value and never
// removed; a difficulty entry exists only at a height with a hash entry.
// The class holds no lock: a caller sharing one object serialises access itself.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "crypto/hash.h"
#include "orvik/file_io_utils.h"
#include "orvik/serialization/keyvalue_serialization.h"
#include "zazorededa_basic/difficulty.h"
#include "zazorededa_basic/zazorededa_config.h"

namespace zazorededa {

// One line of the checkpoint file.
struct t_hashline
{
  std::uint64_t height = 0;
  std::string hash;

  STORAGE_MAP_BEGIN_CATEGORY("checkpoints")
    STORAGE_FIELD(height)
    STORAGE_FIELD(hash)
  STORAGE_MAP_END()
};

// The checkpoint file: {"hashlines": [{"height": ..., "hash": "..."}, ...]}.
struct t_hash_json
{
  std::vector<t_hashline> hashlines;

  STORAGE_MAP_BEGIN_CATEGORY("checkpoints")
    STORAGE_FIELD(hashlines)
  STORAGE_MAP_END()
};

// Reads the text of a TXT checkpoint record: decimal height, ':', 64 hex digits.
// False (record skipped) when there is no colon, no number before it or no hash
// after it. Blanks before the number are skipped; reading stops at the first
// non-digit, so " 12abc:..." gives 12.
bool parse_dns_checkpoint_record(const std::string& record, std::uint64_t& height, std::string& hash_text);

// Text to difficulty: decimal, "0x"/"0X" hexadecimal or "0"-led octal, an optional
// leading "-" negating modulo 2^128; wider values wrap. Throws std::invalid_argument
// on a character outside the base or on no digits at all.
difficulty_type parse_difficulty_text(const std::string& text);

class checkpoints
{
public:
  checkpoints() = default;

  // False, with an error line, for a malformed hash text, a hash or difficulty that
  // differs from the one already at the height, or an unreadable difficulty; in the
  // last two cases the hash entry stays. An empty difficulty text adds none.
  bool add_checkpoint(std::uint64_t height, const std::string& hash_str, const std::string& difficulty_str = "");

  // True unless the height is checkpointed with another hash; is_a_checkpoint tells
  // whether it is checkpointed at all.
  bool check_block(std::uint64_t height, const crypto::hash& h, bool& is_a_checkpoint) const;
  bool check_block(std::uint64_t height, const crypto::hash& h) const;

  // At or below the highest checkpoint.
  bool is_in_checkpoint_zone(std::uint64_t height) const;
  // May a block at block_height fork off a chain of blockchain_height blocks? Only
  // above the newest checkpoint at or below blockchain_height; never at height 0.
  bool is_alternative_block_allowed(std::uint64_t blockchain_height, std::uint64_t block_height) const;

  std::uint64_t get_max_height() const;
  const std::map<std::uint64_t, crypto::hash>& get_points() const { return m_points; }
  const std::map<std::uint64_t, difficulty_type>& get_difficulty_points() const { return m_difficulty_points; }

  // False when a height both tables hold has different hashes. Difficulties are
  // not compared.
  bool check_for_conflicts(const checkpoints& other) const;

  bool init_default_checkpoints(network_type nettype);

  // A missing file is no error. Entries at or below the current highest checkpoint
  // are ignored; the first refused entry ends the load with false.
  bool load_checkpoints_from_json(const std::string& json_hashfile_fullpath);
  // Records the network's four checkpoint hosts agree on; a failed or inconclusive
  // lookup changes nothing and counts as success.
  bool load_checkpoints_from_dns(network_type nettype = MAINNET);
  bool load_new_checkpoints(const std::string& json_hashfile_fullpath, network_type nettype = MAINNET,
                            bool dns = true);

  // The four host names that publish the network's checkpoint records.
  static const std::vector<std::string>& dns_hosts(network_type nettype);

  // The same additions from records already fetched; what load_checkpoints_from_dns
  // does once the hosts agreed.
  bool add_dns_checkpoint_records(const std::vector<std::string>& records);

private:
  std::map<std::uint64_t, crypto::hash> m_points;
  std::map<std::uint64_t, difficulty_type> m_difficulty_points;
};

} // namespace zazorededa

namespace orvik {
namespace serialization {
// The whole file, at most 1,000,000,000 bytes, read as JSON into the record. False
// when the file cannot be read, is too big or is no JSON, or when a value does not
// convert (logged by the record's reader).
template <typename T>
bool load_t_from_json_file(T& out, const std::string& json_file)
{
  std::string text;
  if (!::orvik::file_io_utils::load_file_to_string(json_file, text, 1000000000))
    return false;
  return load_t_from_json(out, text);
}
} // namespace serialization
} // namespace orvik
