// Picks RingCT decoys the way real spends age: the logarithm of a decoy's age in seconds
// follows a gamma distribution; the age becomes a count of outputs back from the newest
// spendable one through the recent average time between outputs, and the decoy is a
// uniformly chosen output of the block that holds that position.
//
// REQUIRES: rct_offsets outlives the picker and does not change while it lives (only a
// reference is kept); shape >= 1 and scale > 0. One thread per picker.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace tools {

class gamma_picker
{
public:
  // A source of uniform 64-bit values; the default reads the process's cryptographic generator.
  using random_source = std::function<std::uint64_t()>;

  static constexpr double DEFAULT_SHAPE = 19.28;
  static constexpr double DEFAULT_SCALE = 1 / 1.61;

  // rct_offsets: cumulative RingCT output counts per block. Throws wallet_internal_error
  // for 10 entries or fewer ("Bad offset calculation") and for no spendable RingCT
  // output ("No rct outputs").
  explicit gamma_picker(const std::vector<std::uint64_t>& rct_offsets);
  gamma_picker(const std::vector<std::uint64_t>& rct_offsets, double shape, double scale);
  gamma_picker(const std::vector<std::uint64_t>& rct_offsets, double shape, double scale, random_source source);

  // A global RingCT index below the spendable count, or the all-ones value for a draw that
  // is too old or lands in a block without RingCT outputs: the caller simply draws again.
  std::uint64_t pick();

private:
  double uniform_unit();
  // Without bias: redraws while the product's low half is below 2^64 mod n. REQUIRES: n > 0.
  std::uint64_t uniform_below(std::uint64_t n);
  double standard_normal();
  double gamma_draw();

  const std::vector<std::uint64_t>& rct_offsets;
  random_source m_random;
  double m_shape;
  double m_scale;
  // The polar method yields normals in pairs; the second waits here for the next draw.
  double m_spare_normal = 0;
  bool m_has_spare_normal = false;
  // Searchable positions are 0 .. m_searchable_size - 1 (blocks old enough to be spent).
  std::size_t m_searchable_size = 0;
  std::uint64_t num_rct_outputs = 0;
  // Seconds per RingCT output over the last year of blocks.
  double m_average_output_time = 0;
};

} // namespace tools
