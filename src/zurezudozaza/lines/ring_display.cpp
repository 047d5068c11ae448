#include "zurezudozaza/lines/ring_display.h"

#include <algorithm>

namespace zazorededa {

namespace {
constexpr std::uint64_t picture_width = 79;

// h * 79 / scale without overflow for any 64-bit height.
std::uint64_t picture_position(std::uint64_t h, std::uint64_t scale)
{
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(h) * picture_width / scale);
}
} // namespace

std::pair<std::string, std::string> show_outputs_line(const std::vector<std::uint64_t>& heights,
                                                      std::uint64_t chain_height, std::uint64_t highlighted)
{
  std::uint64_t scale = chain_height;
  for (const std::uint64_t h : heights)
    scale = std::max(scale, h);
  // All heights 0 on an empty chain: a picture with every member at the start, not a
  // division by zero.
  if (scale == 0)
    scale = 1;

  std::string line;
  for (std::size_t i = 0; i < heights.size(); ++i)
    line += (i == highlighted ? " *" : " ") + std::to_string(heights[i]);

  std::string picture(picture_width, '_');
  for (const std::uint64_t h : heights)
  {
    const std::uint64_t pos = picture_position(h, scale);
    if (pos < picture_width)
      picture[pos] = 'o';
  }
  if (highlighted < heights.size() && heights[highlighted] < scale)
    picture[picture_position(heights[highlighted], scale)] = '*';
  return {line, picture};
}

} // namespace zazorededa
