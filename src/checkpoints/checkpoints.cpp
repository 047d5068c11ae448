#include "checkpoints/checkpoints.h"

#include <stdexcept>

#include "orvik/hex.h"
#include "orvik/log.h"

#define CHECKPOINTS_CAT "checkpoints"

namespace zazorededa {

namespace {

int digit_value(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return 99;
}

} // namespace

difficulty_type parse_difficulty_text(const std::string& text)
{
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && text[pos] == '-')
  {
    negative = true;
    ++pos;
  }
  unsigned base = 10;
  if (text.size() - pos >= 2 && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X'))
  {
    base = 16;
    pos += 2;
  }
  else if (text.size() - pos >= 2 && text[pos] == '0')
  {
    base = 8;
    ++pos;
  }
  if (pos >= text.size())
    throw std::invalid_argument("no digits in difficulty text");
  difficulty_type value = 0;
  for (; pos < text.size(); ++pos)
  {
    const int d = digit_value(text[pos]);
    if (d >= static_cast<int>(base))
      throw std::invalid_argument(std::string("unexpected character in difficulty text: ") + text[pos]);
    value = value * base + static_cast<unsigned>(d); // wraps modulo 2^128
  }
  return negative ? difficulty_type(0) - value : value;
}

bool checkpoints::add_checkpoint(std::uint64_t height, const std::string& hash_str, const std::string& difficulty_str)
{
  crypto::hash h{};
  if (!orvik::from_hex::to_buffer(orvik::as_mut_byte_span(h), hash_str))
  {
    LOG_ERROR_CAT(CHECKPOINTS_CAT, "Failed to parse checkpoint hash string into binary representation!");
    return false;
  }

  const auto existing = m_points.find(height);
  if (existing != m_points.end() && existing->second != h)
  {
    LOG_ERROR_CAT(CHECKPOINTS_CAT, "Checkpoint at given height already exists, and hash for new checkpoint was different!");
    return false;
  }
  m_points[height] = h;

  if (difficulty_str.empty())
    return true;
  try
  {
    const difficulty_type difficulty = parse_difficulty_text(difficulty_str);
    const auto d = m_difficulty_points.find(height);
    if (d != m_difficulty_points.end() && d->second != difficulty)
    {
      LOG_ERROR_CAT(CHECKPOINTS_CAT,
                    "Difficulty checkpoint at given height already exists, and difficulty for new checkpoint was different!");
      return false;
    }
    m_difficulty_points[height] = difficulty;
  }
  catch (...)
  {
    LOG_ERROR_CAT(CHECKPOINTS_CAT, "Failed to parse difficulty checkpoint: " << difficulty_str);
    return false;
  }
  return true;
}

bool checkpoints::is_in_checkpoint_zone(std::uint64_t height) const
{
  return !m_points.empty() && height <= (--m_points.end())->first;
}

bool checkpoints::check_block(std::uint64_t height, const crypto::hash& h, bool& is_a_checkpoint) const
{
  const auto it = m_points.find(height);
  is_a_checkpoint = it != m_points.end();
  if (!is_a_checkpoint)
    return true;
  if (it->second == h)
  {
    LOG_INFO_CAT(CHECKPOINTS_CAT, "CHECKPOINT PASSED FOR HEIGHT " << height << " " << h);
    return true;
  }
  LOG_WARNING_CAT(CHECKPOINTS_CAT, "CHECKPOINT FAILED FOR HEIGHT " << height << ". EXPECTED HASH: " << it->second
                                                                   << ", FETCHED HASH: " << h);
  return false;
}

bool checkpoints::check_block(std::uint64_t height, const crypto::hash& h) const
{
  bool ignored = false;
  return check_block(height, h, ignored);
}

bool checkpoints::is_alternative_block_allowed(std::uint64_t blockchain_height, std::uint64_t block_height) const
{
  if (block_height == 0)
    return false;
  auto it = m_points.upper_bound(blockchain_height);
  if (it == m_points.begin())
    return true; // no checkpoint at or below the chain's height
  --it;
  return it->first < block_height;
}

std::uint64_t checkpoints::get_max_height() const
{
  return m_points.empty() ? 0 : (--m_points.end())->first;
}

bool checkpoints::check_for_conflicts(const checkpoints& other) const
{
  for (const auto& pt : other.get_points())
  {
    const auto it = m_points.find(pt.first);
    if (it != m_points.end() && it->second != pt.second)
    {
      LOG_ERROR_CAT(CHECKPOINTS_CAT,
                    "Checkpoint at given height already exists, and hash for new checkpoint was different!");
      return false;
    }
  }
  return true;
}

bool checkpoints::init_default_checkpoints(network_type nettype)
{
  struct entry
  {
    std::uint64_t height;
    const char* hash;
    const char* difficulty;
  };
  // Test and staging networks: only their own genesis blocks. Later checkpoints
  // would need the ids of blocks this chain has not published; an invented id
  // would refuse every real chain at that height.
  static const entry testnet_points[] = {
    {0, "1dacfd8854aa2ecf24117f60dca381377462d63265383f86e3977afb6552fb9b", "0x1"},
  };
  static const entry stagenet_points[] = {
    {0, "40a6477ccf3fa7770e2360519248fd865170f93c9c65757897c78a088466766d", "0x1"},
  };

  const entry* begin = nullptr;
  const entry* end = nullptr;
  if (nettype == TESTNET)
  {
    begin = std::begin(testnet_points);
    end = std::end(testnet_points);
  }
  else if (nettype == STAGENET)
  {
    begin = std::begin(stagenet_points);
    end = std::end(stagenet_points);
  }
  for (const entry* e = begin; e != end; ++e)
    if (!add_checkpoint(e->height, e->hash, e->difficulty))
      return false;
  return true;
}

} // namespace zazorededa
