#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "orvik/hex.h"
#include "orvik/string_encoding.h"
#include "test_paths.h"

using orvik::string_encoding::base64_decode;
using orvik::string_encoding::base64_encode;

namespace {
std::string enc(const std::string& s)
{
  return base64_encode(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}
} // namespace

// RFC 4648, section 10.
TEST(base64, rfc4648_vectors)
{
  const std::pair<const char*, const char*> vectors[] = {
    {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& v : vectors)
  {
    EXPECT_EQ(enc(v.first), v.second);
    EXPECT_EQ(base64_decode(v.second), v.first);
  }
  EXPECT_EQ(orvik::string_encoding::base64_chars(),
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
}

// Vectors from Python's base64 module (tests/data/orvik/make_base64_vectors.py).
TEST(base64, python_vectors)
{
  std::ifstream in(test_paths::test_data("/orvik/base64_vectors.txt"));
  ASSERT_TRUE(in.good());
  std::string hex, b64;
  int count = 0;
  while (in >> hex >> b64)
  {
    if (hex == "-") hex.clear();
    if (b64 == "-") b64.clear();
    std::string bytes;
    ASSERT_TRUE(orvik::from_hex::to_string(bytes, hex));
    EXPECT_EQ(enc(bytes), b64) << hex;
    EXPECT_EQ(base64_decode(b64), bytes) << b64;
    ++count;
  }
  EXPECT_GE(count, 15);
}

TEST(base64, lenient_decoding)
{
  struct { std::string in; std::string out; } cases[] = {
    {"YWJj", "abc"}, {"YQ==", "a"}, {"YWI=", "ab"}, {"YWJj\nZGVm", "abc"},
    {"Y", ""}, {"YQ", "a"}, {"YWI", "ab"}, {"YQ==YWJj", "a"}, {"YW*Jj", "a"}, {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(base64_decode(c.in), c.out) << c.in;
  EXPECT_EQ(enc("a"), "YQ==");
  EXPECT_EQ(enc("ab"), "YWI=");
  EXPECT_EQ(enc("abc"), "YWJj");
}
