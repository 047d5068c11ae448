#include "wallet/rings/gamma_picker.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "crypto/keccak.h"
#include "crypto/random.h"
#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "wallet/errors/wallet_errors.h"

namespace tools {

namespace {
// Outputs younger than this many blocks cannot be spent yet.
constexpr std::size_t ZAZOREDEDA_DEFAULT_TX_SPENDABLE_AGE = 10;
// One year of 60-second blocks: older blocks do not count towards the output rate.
constexpr std::uint64_t RATE_WINDOW_BLOCKS = 525600;
constexpr double SECONDS_PER_BLOCK = 60;
// Spends younger than this are too recent to mimic; they are spread over the first
// minutes instead.
constexpr double YOUNGEST_AGE_SECONDS = 600;
constexpr std::uint64_t YOUNG_SPREAD_SECONDS = 900;
constexpr std::uint64_t BAD_PICK = std::numeric_limits<std::uint64_t>::max();

// One turn of the generator yields a whole block of bytes and a pick takes a few values:
// they are drawn a block at a time, and what a picker leaves unused is wiped with it.
class buffered_crypto_random
{
public:
  buffered_crypto_random() = default;
  buffered_crypto_random(const buffered_crypto_random&) = delete;
  buffered_crypto_random& operator=(const buffered_crypto_random&) = delete;
  ~buffered_crypto_random() { memwipe(m_values, sizeof(m_values)); }

  std::uint64_t next()
  {
    if (m_next == VALUES)
    {
      crypto::generate_random_bytes_thread_safe(sizeof(m_values), reinterpret_cast<std::uint8_t*>(m_values));
      m_next = 0;
    }
    const std::uint64_t v = m_values[m_next];
    m_values[m_next++] = 0;
    return v;
  }

private:
  static constexpr std::size_t VALUES = KECCAK_RATE_256 / sizeof(std::uint64_t);
  std::uint64_t m_values[VALUES] = {};
  std::size_t m_next = VALUES;
};

gamma_picker::random_source crypto_random_source()
{
  auto source = std::make_shared<buffered_crypto_random>();
  return [source] { return source->next(); };
}
} // namespace

gamma_picker::gamma_picker(const std::vector<std::uint64_t>& rct_offsets)
  : gamma_picker(rct_offsets, DEFAULT_SHAPE, DEFAULT_SCALE)
{
}

gamma_picker::gamma_picker(const std::vector<std::uint64_t>& rct_offsets, double shape, double scale)
  : gamma_picker(rct_offsets, shape, scale, crypto_random_source())
{
}

gamma_picker::gamma_picker(const std::vector<std::uint64_t>& rct_offsets, double shape, double scale,
                           random_source source)
  : rct_offsets(rct_offsets), m_random(std::move(source)), m_shape(shape), m_scale(scale)
{
  WALLET_THROW_IF(rct_offsets.size() <= ZAZOREDEDA_DEFAULT_TX_SPENDABLE_AGE, error::wallet_internal_error,
                  "Bad offset calculation");
  const std::size_t size = rct_offsets.size();
  const std::uint64_t blocks = std::min<std::uint64_t>(size, RATE_WINDOW_BLOCKS);
  const std::uint64_t outputs = rct_offsets.back() - (blocks < size ? rct_offsets[size - 1 - blocks] : 0);
  m_searchable_size = size - ZAZOREDEDA_DEFAULT_TX_SPENDABLE_AGE + 1;
  num_rct_outputs = rct_offsets[m_searchable_size - 1];
  WALLET_THROW_IF(num_rct_outputs == 0, error::wallet_internal_error, "No rct outputs");
  // No output in the window gives an infinite time: every pick then targets the newest.
  m_average_output_time = (SECONDS_PER_BLOCK * double(blocks)) / double(outputs);
}

double gamma_picker::uniform_unit()
{
  const double u = double(m_random()) * 0x1p-64;
  // A value close enough to 2^64 rounds up to 1, which the interval excludes.
  return u < 1 ? u : std::nextafter(1.0, 0.0);
}

std::uint64_t gamma_picker::uniform_below(std::uint64_t n)
{
  const std::uint64_t threshold = (0 - n) % n; // 2^64 mod n
  for (;;)
  {
    const unsigned __int128 product = static_cast<unsigned __int128>(m_random()) * n;
    if (static_cast<std::uint64_t>(product) >= threshold)
      return static_cast<std::uint64_t>(product >> 64);
  }
}

double gamma_picker::standard_normal()
{
  if (m_has_spare_normal)
  {
    m_has_spare_normal = false;
    return m_spare_normal;
  }
  double a, b, s;
  do
  {
    a = 2 * uniform_unit() - 1;
    b = 2 * uniform_unit() - 1;
    s = a * a + b * b;
  } while (s >= 1 || s == 0);
  const double m = std::sqrt(-2 * std::log(s) / s);
  m_spare_normal = b * m;
  m_has_spare_normal = true;
  return a * m;
}

double gamma_picker::gamma_draw()
{
  const double d = m_shape - 1.0 / 3.0;
  const double c = 1 / std::sqrt(9 * d);
  for (;;)
  {
    double x, v;
    do
    {
      x = standard_normal();
      v = 1 + c * x;
    } while (v <= 0);
    v = v * v * v;
    const double u = uniform_unit();
    const double x2 = x * x;
    if (u < 1 - 0.0331 * x2 * x2)
      return d * v * m_scale;
    if (std::log(u) < 0.5 * x2 + d * (1 - v + std::log(v)))
      return d * v * m_scale;
  }
}

std::uint64_t gamma_picker::pick()
{
  double x = std::exp(gamma_draw());
  if (x > YOUNGEST_AGE_SECONDS)
    x -= YOUNGEST_AGE_SECONDS;
  else
    x = double(uniform_below(YOUNG_SPREAD_SECONDS));

  // Compared as doubles first: a very old age would not fit the integer.
  const double back = std::floor(x / m_average_output_time);
  if (!(back < double(num_rct_outputs)))
    return BAD_PICK;
  const std::uint64_t idx = static_cast<std::uint64_t>(back);
  if (idx >= num_rct_outputs)
    return BAD_PICK;

  const std::uint64_t target = num_rct_outputs - 1 - idx;
  const auto end = rct_offsets.begin() + m_searchable_size;
  const auto it = std::lower_bound(rct_offsets.begin(), end, target);
  WALLET_THROW_IF(it == end, error::wallet_internal_error, "output_index not found");
  const std::size_t b = std::size_t(it - rct_offsets.begin());
  const std::uint64_t first = b == 0 ? 0 : rct_offsets[b - 1];
  const std::uint64_t n = rct_offsets[b] - first;
  if (n == 0)
    return BAD_PICK;
  // No trace of the block: a ring member whose block no pick came from would be the spent one.
  return first + uniform_below(n);
}

} // namespace tools
