// The hold of derived keys: derived once per source inside a scope, never kept outside one,
// gone (and the freed memory without a trace of them) when the outermost scope ends.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "crypto/derived_key_hold.h"
#include "freed_memory_check.h"

namespace {

crypto::chacha_key filled(std::uint8_t first)
{
  crypto::chacha_key k;
  for (std::size_t i = 0; i < k.size(); ++i)
    k[i] = static_cast<std::uint8_t>(first + 7 * i);
  return k;
}

std::string bytes_of(const crypto::chacha_key& k) { return std::string(reinterpret_cast<const char*>(k.data()), k.size()); }

// A stand-in for the slow hash: the key is the source with every byte turned over, and
// every call is counted.
struct counting_derive
{
  int calls = 0;
  crypto::chacha_key of(const crypto::chacha_key& source) const
  {
    crypto::chacha_key k;
    for (std::size_t i = 0; i < k.size(); ++i)
      k[i] = static_cast<std::uint8_t>(~source[i]);
    return k;
  }
  crypto::chacha_key get(crypto::derived_key_hold<crypto::chacha_key, 2>& hold, const crypto::chacha_key& source)
  {
    crypto::chacha_key key;
    hold.find_or_derive(source, key, [&](crypto::chacha_key& out) {
      ++calls;
      out = of(source);
    });
    return key;
  }
};

using key_hold = crypto::derived_key_hold<crypto::chacha_key, 2>;

TEST(derived_key_hold, sources_compare_by_every_byte)
{
  const crypto::chacha_key a = filled(1);
  for (std::size_t i = 0; i < a.size(); ++i)
  {
    crypto::chacha_key b = a;
    b[i] ^= 0x80;
    EXPECT_FALSE(crypto::same_source(a, b)) << i;
  }
  EXPECT_TRUE(crypto::same_source(a, filled(1)));
  int x = 0, y = 0;
  EXPECT_TRUE(crypto::same_source(&x, &x));
  EXPECT_FALSE(crypto::same_source(&x, &y));
}

TEST(derived_key_hold, keeps_nothing_outside_a_scope)
{
  key_hold hold;
  counting_derive derive;
  const crypto::chacha_key source = filled(3);
  EXPECT_TRUE(derive.get(hold, source) == derive.of(source));
  EXPECT_TRUE(derive.get(hold, source) == derive.of(source));
  EXPECT_EQ(2, derive.calls);
  hold.keep(source, derive.of(source));
  crypto::chacha_key found;
  EXPECT_FALSE(hold.find(source, found));
}

TEST(derived_key_hold, derives_once_per_source_across_nested_scopes)
{
  key_hold hold;
  counting_derive derive;
  const crypto::chacha_key a = filled(5), b = filled(9);
  {
    key_hold::scope outer(hold);
    EXPECT_TRUE(derive.get(hold, a) == derive.of(a));
    {
      key_hold::scope inner(hold);
      EXPECT_TRUE(derive.get(hold, a) == derive.of(a));
      EXPECT_TRUE(derive.get(hold, b) == derive.of(b));
    }
    // The inner end wiped nothing: the outer scope still lives.
    EXPECT_TRUE(derive.get(hold, b) == derive.of(b));
    EXPECT_TRUE(derive.get(hold, a) == derive.of(a));
    EXPECT_EQ(2, derive.calls);
  }
  crypto::chacha_key found;
  EXPECT_FALSE(hold.find(a, found));
  EXPECT_FALSE(hold.find(b, found));
  EXPECT_TRUE(derive.get(hold, a) == derive.of(a));
  EXPECT_EQ(3, derive.calls);
}

TEST(derived_key_hold, a_full_hold_gives_up_its_oldest_key)
{
  key_hold hold;
  counting_derive derive;
  const crypto::chacha_key a = filled(11), b = filled(13), c = filled(17);
  key_hold::scope scope(hold);
  derive.get(hold, a);
  derive.get(hold, b);
  derive.get(hold, c);
  EXPECT_EQ(3, derive.calls);
  crypto::chacha_key found;
  EXPECT_FALSE(hold.find(a, found));
  ASSERT_TRUE(hold.find(b, found));
  EXPECT_TRUE(found == derive.of(b));
  ASSERT_TRUE(hold.find(c, found));
  EXPECT_TRUE(found == derive.of(c));
}

TEST(derived_key_hold, an_exception_ends_the_hold_and_a_failed_derive_keeps_nothing)
{
  key_hold hold;
  counting_derive derive;
  const crypto::chacha_key a = filled(19), b = filled(23);
  EXPECT_THROW(
    {
      key_hold::scope scope(hold);
      derive.get(hold, a);
      throw std::runtime_error("operation failed");
    },
    std::runtime_error);
  crypto::chacha_key found;
  EXPECT_FALSE(hold.find(a, found));

  key_hold::scope scope(hold);
  crypto::chacha_key key;
  EXPECT_THROW(hold.find_or_derive(b, key, [](crypto::chacha_key&) { throw std::runtime_error("no key"); }),
               std::runtime_error);
  EXPECT_FALSE(hold.find(b, found));
  EXPECT_TRUE(derive.get(hold, b) == derive.of(b));
  ASSERT_TRUE(hold.find(b, found));
}

TEST(derived_key_hold, a_scope_for_one_object_keeps_its_key_alone)
{
  struct owner
  {
    int id;
  } first{1}, second{2};
  crypto::derived_key_hold<const owner*, 1> hold;
  const crypto::chacha_key first_key = filled(29), second_key = filled(31);
  int derived = 0;
  const auto get = [&](const owner& o) {
    crypto::chacha_key key;
    hold.find_or_derive(&o, key, [&](crypto::chacha_key& out) {
      ++derived;
      out = o.id == 1 ? first_key : second_key;
    });
    return key;
  };
  {
    crypto::derived_key_hold<const owner*, 1>::scope scope(hold, &first);
    {
      // A nested scope for another object changes nothing: the outermost one decides.
      crypto::derived_key_hold<const owner*, 1>::scope nested(hold, &second);
      EXPECT_TRUE(get(second) == second_key);
      EXPECT_TRUE(get(second) == second_key);
    }
    EXPECT_TRUE(get(first) == first_key);
    EXPECT_TRUE(get(first) == first_key);
    EXPECT_TRUE(get(second) == second_key);
    EXPECT_TRUE(get(first) == first_key);
  }
  EXPECT_EQ(4, derived);
  crypto::chacha_key found;
  EXPECT_FALSE(hold.find(&first, found));
}

TEST(derived_key_hold, the_end_frees_no_key_or_source)
{
  const crypto::chacha_key a = filled(37), b = filled(41);
  counting_derive derive;
  // Built before the inspection starts, so their own blocks are not inspected.
  const std::vector<std::string> needles = {bytes_of(a), bytes_of(b), bytes_of(derive.of(a)), bytes_of(derive.of(b))};
  key_hold hold;
  const auto r = freed_memory_check::during(needles, [&] {
    key_hold::scope scope(hold);
    derive.get(hold, a);
    derive.get(hold, b);
  });
  EXPECT_EQ(2, derive.calls);
  // The hold's own table was freed, and held nothing any more.
  EXPECT_GT(r.freed, 0);
  EXPECT_EQ(0, r.holding);

  // The check sees a key that is freed as it is.
  const auto plain = freed_memory_check::during(needles, [&] { std::string copy = bytes_of(derive.of(a)); });
  EXPECT_GT(plain.holding, 0);
}

} // namespace
