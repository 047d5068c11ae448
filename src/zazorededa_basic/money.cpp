#include "zazorededa_basic/money.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <stdexcept>
#include <typeinfo>

#include "orvik/log.h"

namespace zazorededa {

namespace {

std::atomic<unsigned> default_decimal_point{8};

[[noreturn]] void bad_decimal_point(unsigned decimal_point)
{
  const std::string msg = "Invalid Tavrel decimal point specification: " + std::to_string(decimal_point);
  LOG_ERROR_CAT("cn", msg);
  throw std::runtime_error(msg);
}

unsigned resolve(unsigned decimal_point)
{
  return decimal_point == DEFAULT_DECIMAL_POINT_ARG ? default_decimal_point.load() : decimal_point;
}

template <typename U>
std::string digits_of(U v)
{
  if (v == 0)
    return "0";
  std::string s;
  while (v)
  {
    s.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  std::reverse(s.begin(), s.end());
  return s;
}

template <typename U>
std::string print(U amount, unsigned decimal_point)
{
  const unsigned p = resolve(decimal_point);
  std::string s = digits_of(amount);
  if (s.size() < p + 1)
    s.insert(0, p + 1 - s.size(), '0');
  if (p)
    s.insert(s.size() - p, 1, '.');
  return s;
}

// Digits only, no sign; false when empty or above 2^64 - 1.
bool digits_to_u64(const std::string& s, std::uint64_t& out)
{
  if (s.empty())
    return false;
  std::uint64_t v = 0;
  for (char c : s)
  {
    if (c < '0' || c > '9')
      return false;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10)
      return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

constexpr std::array<std::uint64_t, 172> make_decomposed()
{
  std::array<std::uint64_t, 172> t{};
  std::size_t n = 0;
  std::uint64_t p = 1;
  for (int k = 0; k <= 19; ++k)
  {
    for (std::uint64_t d = 1; d <= 9 && n < t.size(); ++d)
    {
      if (k == 19 && d > 1)
        break;
      t[n++] = d * p;
    }
    if (k < 19)
      p *= 10;
  }
  return t;
}

constexpr std::array<std::uint64_t, 172> decomposed = make_decomposed();

} // namespace

unsigned get_default_decimal_point() { return default_decimal_point; }

void set_default_decimal_point(unsigned decimal_point)
{
  switch (decimal_point)
  {
  case 0: case 2: case 5: case 8:
    default_decimal_point = decimal_point;
    return;
  default:
    bad_decimal_point(decimal_point);
  }
}

std::string get_unit(unsigned decimal_point)
{
  const unsigned p = resolve(decimal_point);
  switch (p)
  {
  case 8: return "TVRL";
  case 5: return "milli-TVRL";
  case 2: return "micro-TVRL";
  case 0: return "atomic-TVRL";
  default: bad_decimal_point(p);
  }
}

std::string print_money(std::uint64_t amount, unsigned decimal_point) { return print(amount, decimal_point); }
std::string print_money(unsigned __int128 amount, unsigned decimal_point) { return print(amount, decimal_point); }

bool parse_amount(std::uint64_t& amount, const std::string& text)
{
  static const char* const blanks = " \t\n\v\f\r";
  const std::size_t b = text.find_first_not_of(blanks);
  if (b == std::string::npos)
    return false;
  std::string s = text.substr(b, text.find_last_not_of(blanks) - b + 1);
  const std::size_t p = default_decimal_point;
  std::size_t f = 0;
  const std::size_t point = s.find('.');
  if (point != std::string::npos)
  {
    f = s.size() - point - 1;
    while (f > p && s.back() == '0')
    {
      s.pop_back();
      --f;
    }
    if (f > p)
      return false;
    s.erase(point, 1);
  }
  if (s.empty())
    return false;
  if (f < p)
    s.append(p - f, '0');
  std::uint64_t v = 0;
  if (!digits_to_u64(s, v))
    return false;
  amount = v;
  return true;
}

std::uint64_t round_money_up(std::uint64_t amount, unsigned significant_digits)
{
  if (significant_digits == 0)
  {
    LOG_ERROR_CAT("cn", "significant_digits must not be 0");
    throw std::runtime_error("significant_digits must not be 0");
  }
  std::string s = digits_of(amount);
  if (s.size() > significant_digits)
  {
    bool dropped = false;
    for (std::size_t i = significant_digits; i < s.size(); ++i)
    {
      dropped |= s[i] != '0';
      s[i] = '0';
    }
    if (dropped)
    {
      std::size_t i = significant_digits;
      bool carry = true;
      while (carry && i > 0)
      {
        --i;
        if (s[i] == '9')
          s[i] = '0';
        else
        {
          ++s[i];
          carry = false;
        }
      }
      if (carry)
        s.insert(0, 1, '1');
    }
  }
  std::uint64_t v = 0;
  if (!digits_to_u64(s, v))
  {
    const std::string msg = "Failed to parse rounded amount: " + s;
    LOG_ERROR_CAT("cn", msg);
    throw std::runtime_error(msg);
  }
  if (v == 0 && amount != 0)
  {
    LOG_ERROR_CAT("cn", "Overflow in rounding");
    throw std::runtime_error("Overflow in rounding");
  }
  return v;
}

std::string round_money_up(const std::string& amount, unsigned significant_digits)
{
  std::uint64_t v = 0;
  if (!parse_amount(v, amount))
  {
    const std::string msg = "Failed to parse amount: " + amount;
    LOG_ERROR_CAT("cn", msg);
    throw std::runtime_error(msg);
  }
  return print_money(round_money_up(v, significant_digits));
}

bool is_valid_decomposed_amount(std::uint64_t amount)
{
  return std::binary_search(decomposed.begin(), decomposed.end(), amount);
}

std::uint64_t get_outs_money_amount(const transaction& tx)
{
  std::uint64_t sum = 0;
  for (const auto& o : tx.vout)
    sum += o.amount;
  return sum;
}

bool get_inputs_money_amount(const transaction& tx, std::uint64_t& money)
{
  money = 0;
  for (const auto& in : tx.vin)
  {
    const auto* k = std::get_if<txin_to_key>(&in);
    if (!k)
    {
      const char* name = std::visit([](const auto& v) { return typeid(v).name(); }, in);
      LOG_ERROR_CAT("cn", "wrong variant type: " << name << ", expected " << typeid(txin_to_key).name());
      return false;
    }
    money += k->amount;
  }
  return true;
}

bool get_tx_fee(const transaction& tx, std::uint64_t& fee)
{
  if (tx.version == 3)
  {
    fee = tx.staking_fee;
    return true;
  }
  if (tx.version == 2)
  {
    fee = tx.rct_signatures.txnFee;
    return true;
  }
  std::uint64_t in = 0;
  for (const auto& i : tx.vin)
  {
    const auto* k = std::get_if<txin_to_key>(&i);
    if (!k)
    {
      LOG_ERROR_CAT("cn", "unexpected type id in transaction");
      return false;
    }
    in += k->amount;
  }
  const std::uint64_t out = get_outs_money_amount(tx);
  if (in < out)
  {
    LOG_ERROR_CAT("cn", "transaction spend (" << in << ") more than it has (" << out << ")");
    return false;
  }
  fee = in - out;
  return true;
}

std::uint64_t get_tx_fee(const transaction& tx)
{
  std::uint64_t fee = 0;
  if (!get_tx_fee(tx, fee))
    return 0;
  return fee;
}

std::uint64_t power_integral(std::uint64_t a, std::uint64_t b)
{
  std::uint64_t r = 1;
  for (std::uint64_t i = 0; i < b; ++i)
    r *= a;
  return r;
}

} // namespace zazorededa
