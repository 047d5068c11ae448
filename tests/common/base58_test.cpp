#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/base58.h"
#include "crypto/hash.h"

using tools::base58::decode;
using tools::base58::decode_addr;
using tools::base58::encode;
using tools::base58::encode_addr;

namespace {

std::string bytes(std::initializer_list<int> v)
{
  std::string s;
  for (int b : v)
    s += static_cast<char>(b);
  return s;
}

std::string hex(const std::string& s)
{
  static const char d[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

std::string unhex(const std::string& h)
{
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

} // namespace

TEST(base58, block_cases)
{
  EXPECT_EQ(encode(""), "");
  EXPECT_EQ(encode(bytes({0})), "11");
  EXPECT_EQ(encode(std::string(8, '\0')), std::string(11, '1'));
  EXPECT_EQ(encode(bytes({0xff})), "5Q");
  EXPECT_EQ(encode(std::string(9, 'x')).size(), 13u);
  EXPECT_EQ(encode(std::string(20, 'x')).size(), 28u);
  const std::size_t sizes[] = {0, 2, 3, 5, 6, 7, 9, 10, 11};
  for (std::size_t n = 0; n <= 8; ++n)
    EXPECT_EQ(encode(std::string(n, '\x7f')).size(), sizes[n]) << n;

  std::string out;
  EXPECT_TRUE(decode("", out));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(decode("5Q", out));
  EXPECT_EQ(out, bytes({0xff}));
  EXPECT_FALSE(decode("5R", out)); // 256 does not fit one byte
  EXPECT_TRUE(decode(std::string(11, '1'), out));
  EXPECT_EQ(out, std::string(8, '\0'));
  // largest full block: eight 0xff bytes; one more is 2^64
  const std::string max_block = encode(std::string(8, '\xff'));
  EXPECT_TRUE(decode(max_block, out));
  EXPECT_EQ(out, std::string(8, '\xff'));
  std::string over = max_block;
  for (std::size_t i = over.size(); i-- > 0;) {
    if (over[i] != 'z') {
      over[i] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"
        [std::string("123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz").find(over[i]) + 1];
      break;
    }
    over[i] = '1';
  }
  EXPECT_FALSE(decode(over, out)) << over;
  EXPECT_FALSE(decode(std::string(11, 'z'), out));
}

TEST(base58, refused_lengths_and_characters)
{
  std::string out;
  for (std::size_t len : {1, 4, 8, 12, 15, 19})
    EXPECT_FALSE(decode(std::string(len, '2'), out)) << len;
  for (char c : {'0', 'O', 'I', 'l', '+', '\x80', '\xff', ' ', '\0'}) {
    std::string t = "1111111111" + std::string(1, c);
    EXPECT_FALSE(decode(t, out)) << static_cast<int>(c);
  }
}

TEST(base58, random_data_round_trips_and_matches_a_python_model)
{
  std::mt19937 rng(3);
  std::string input;
  std::vector<std::string> data;
  for (int n = 0; n < 70; ++n) {
    std::string d(n, '\0');
    for (auto& c : d)
      c = static_cast<char>(rng());
    if (n % 5 == 0 && n > 0)
      d[0] = 0;
    data.push_back(d);
    input += (d.empty() ? "-" : hex(d)) + "\n";
  }
  // Each 8-byte block (big-endian) in base 58, left-padded with '1' to its fixed width.
  const std::string script = R"(
import sys
A = '123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz'
W = [0, 2, 3, 5, 6, 7, 9, 10, 11]
for line in sys.stdin:
    d = b'' if line.strip() == '-' else bytes.fromhex(line.strip())
    out = ''
    for i in range(0, len(d), 8):
        blk = d[i:i + 8]
        v = int.from_bytes(blk, 'big')
        s = ''
        while v: s = A[v % 58] + s; v //= 58
        out += s.rjust(W[len(blk)], '1')
    print(out if out else '-')
)";
  char path[] = "/tmp/base58_model_XXXXXX";
  const int fd = mkstemp(path);
  FILE* f = fdopen(fd, "w");
  std::fputs(script.c_str(), f);
  std::fclose(f);
  char in_path[] = "/tmp/base58_in_XXXXXX";
  FILE* in = fdopen(mkstemp(in_path), "w");
  std::fputs(input.c_str(), in);
  std::fclose(in);
  FILE* p = popen((std::string(TAVREL_PYTHON) + " " + path + " < " + in_path).c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string all;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0)
    all.append(buf, n);
  ASSERT_EQ(pclose(p), 0);
  std::remove(path);
  std::remove(in_path);
  std::istringstream ss(all);
  std::string line;
  for (const auto& d : data) {
    ASSERT_TRUE(std::getline(ss, line));
    const std::string text = encode(d);
    EXPECT_EQ(text.empty() ? "-" : text, line);
    std::string back;
    EXPECT_TRUE(decode(text, back));
    EXPECT_EQ(back, d);
  }
}

TEST(base58, tagged_form)
{
  for (std::uint64_t tag : {std::uint64_t(0), std::uint64_t(18), std::uint64_t(127), std::uint64_t(128),
                            std::uint64_t(0x3ff), ~std::uint64_t(0)}) {
    for (const std::string& data : {std::string(), std::string("x"), std::string(64, '\x5a')}) {
      const std::string text = encode_addr(tag, data);
      std::uint64_t t = 1;
      std::string d = "junk";
      ASSERT_TRUE(decode_addr(text, t, d)) << tag;
      EXPECT_EQ(t, tag);
      EXPECT_EQ(d, data);
    }
  }
  // exact length: 1-byte tag + 64 data bytes + 4 checksum bytes = 69 bytes = 8 full blocks + 5
  EXPECT_EQ(encode_addr(18, std::string(64, '\x01')).size(), 8 * 11 + 7u);
  // ten-byte tag for 2^64 - 1
  EXPECT_EQ(encode_addr(~std::uint64_t(0), "").size(), 11 + 9u); // 10 + 4 bytes
}

TEST(base58, tagged_form_refusals)
{
  std::uint64_t tag = 0;
  std::string data = "unchanged";
  const std::string good = encode_addr(18, std::string(32, '\x07'));
  std::string raw;
  ASSERT_TRUE(decode(good, raw));
  for (std::size_t bit = 0; bit < 8 * raw.size(); bit += 37) {
    std::string bad = raw;
    bad[bit / 8] ^= static_cast<char>(1 << (bit % 8));
    EXPECT_FALSE(decode_addr(encode(bad), tag, data)) << bit;
  }
  // four bytes or fewer
  for (std::size_t n = 0; n <= 4; ++n)
    EXPECT_FALSE(decode_addr(encode(std::string(n, '\x01')), tag, data)) << n;
  auto with_checksum = [](const std::string& body) {
    const crypto::hash h = crypto::cn_fast_hash(body.data(), body.size());
    return encode(body + std::string(h.data, 4));
  };
  // tag 0x80 0x00 is not the shortest form
  EXPECT_FALSE(decode_addr(with_checksum(bytes({0x80, 0x00, 0x41})), tag, data));
  // bit 63 takes only 0 or 1
  EXPECT_FALSE(decode_addr(with_checksum(unhex("ffffffffffffffffff02")), tag, data));
  EXPECT_EQ(data, "unchanged");
  EXPECT_TRUE(decode_addr(with_checksum(unhex("ffffffffffffffffff01")), tag, data));
  EXPECT_EQ(tag, ~std::uint64_t(0));
  EXPECT_TRUE(data.empty());
  // the tag may run to the end of the bytes
  EXPECT_TRUE(decode_addr(with_checksum(bytes({0x81})), tag, data));
  EXPECT_EQ(tag, 1u);
  EXPECT_TRUE(data.empty());
  EXPECT_FALSE(decode_addr("0OIl", tag, data));
}
