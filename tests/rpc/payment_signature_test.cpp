// The client signature against outside references: libsodium for the public
// key, Cryptodome's Keccak and the Python curve model for the signature; the
// checker's time window on an injected clock.
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>

#include "crypto/crypto.h"
#include "log_capture.h"
#include "orvik/hex.h"
#include "rpc/rpc_payment_signature.h"
#include "rpc_test_util.h"
#include "test_paths.h"

using namespace zazorededa;

namespace
{
constexpr std::uint64_t one_second = 1000000;
constexpr std::uint64_t a_day_in_2026 = 1781000000ull * one_second;

crypto::secret_key random_key()
{
  crypto::secret_key s;
  crypto::random32_unbiased(reinterpret_cast<unsigned char*>(&s));
  return s;
}

std::string sodium_public_hex(const crypto::secret_key& s)
{
  unsigned char p[32];
  EXPECT_EQ(crypto_scalarmult_ed25519_base_noclamp(p, reinterpret_cast<const unsigned char*>(&s)), 0);
  return orvik::to_hex::string(orvik::span<const std::uint8_t>(p, 32));
}

// "ok" when the model accepts the text: c = Hs(Keccak(stamp) || P || cP + rG).
std::string python_check(const std::string& text)
{
  const std::string script = R"(
import sys
sys.path.insert(0, ')" + test_paths::source_dir() + R"(/src/crypto/tools')
from Cryptodome.Hash import keccak
from ed25519_model import *
text = open(sys.argv[1]).read()
pub, stamp, sig = bytes.fromhex(text[:64]), text[64:80], bytes.fromhex(text[80:])
h = keccak.new(digest_bits=256, data=stamp.encode('ascii')).digest()
c, r = int.from_bytes(sig[:32], 'little'), int.from_bytes(sig[32:], 'little')
P = decode(pub)
comm = encode(add(mul(c, P), mul(r, G)))
k = int.from_bytes(keccak.new(digest_bits=256, data=h + pub + comm).digest(), 'little') % l
print(h.hex(), 'ok' if k == c and c < l and r < l else 'bad')
)";
  const std::string script_path = rpc_test::temp_file_with(script);
  const std::string text_path = rpc_test::temp_file_with(text);
  std::string out = rpc_test::run(std::string(TAVREL_PYTHON) + " " + script_path + " " + text_path);
  std::remove(script_path.c_str());
  std::remove(text_path.c_str());
  return out;
}

bool verify_at(const std::string& text, std::uint64_t now)
{
  crypto::public_key pkey;
  std::uint64_t ts = 0;
  return verify_rpc_payment_signature(text, pkey, ts, now);
}
} // namespace

TEST(rpc_payment_signature, layout_and_outside_references)
{
  const crypto::secret_key key = random_key();
  const std::string text = make_rpc_payment_signature(key, one_second);
  ASSERT_EQ(text.size(), 208u);
  EXPECT_EQ(text.substr(0, 64), sodium_public_hex(key));
  EXPECT_EQ(text.substr(64, 16), "00000000000f4240");
  EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos);

  const std::string verdict = python_check(text);
  crypto::hash digest;
  crypto::cn_fast_hash("00000000000f4240", 16, digest);
  EXPECT_EQ(verdict, orvik::to_hex::string(orvik::as_byte_span(digest)) + " ok");

  // A fresh nonce each time: the same key and microsecond sign differently.
  EXPECT_NE(make_rpc_payment_signature(key, one_second), text);

  crypto::public_key pkey;
  std::uint64_t ts = 0;
  EXPECT_TRUE(verify_rpc_payment_signature(text, pkey, ts, one_second));
  EXPECT_EQ(ts, one_second);
  EXPECT_EQ(orvik::to_hex::string(orvik::as_byte_span(pkey)), text.substr(0, 64));
}

TEST(rpc_payment_signature, wall_clock_forms)
{
  const crypto::secret_key key = random_key();
  const std::uint64_t before = rpc_payment_clock_now();
  const std::string text = make_rpc_payment_signature(key);
  crypto::public_key pkey;
  std::uint64_t ts = 0;
  EXPECT_TRUE(verify_rpc_payment_signature(text, pkey, ts));
  EXPECT_GE(ts, before);
  EXPECT_LE(ts, rpc_payment_clock_now());
}

TEST(rpc_payment_signature, keys_without_a_usable_public_key_sign_nothing)
{
  log_capture logs("daemon.rpc.payment:ERROR");
  crypto::secret_key zero;
  std::memset(static_cast<void*>(&zero), 0, sizeof(zero));
  EXPECT_EQ(make_rpc_payment_signature(zero, one_second), "");
  crypto::secret_key unreduced;
  std::memset(static_cast<void*>(&unreduced), 0xff, sizeof(unreduced));
  EXPECT_EQ(make_rpc_payment_signature(unreduced, one_second), "");
  EXPECT_EQ(logs.count("daemon.rpc.payment|ERROR|"), 2u);
}

TEST(rpc_payment_signature, checker_refusals_in_order)
{
  const crypto::secret_key key = random_key();
  const std::uint64_t now = a_day_in_2026;
  const std::string good = make_rpc_payment_signature(key, now);
  ASSERT_TRUE(verify_at(good, now));

  std::string upper = good;
  for (std::size_t i = 0; i < upper.size(); ++i)
    if (i < 64 || i >= 80)
      upper[i] = char(std::toupper((unsigned char)upper[i]));
  EXPECT_TRUE(verify_at(upper, now)) << "upper-case hex in either hex part";

  std::string g_key = good;
  g_key[10] = 'g';
  std::string g_sig = good;
  g_sig[150] = 'g';
  std::string stamp_changed = good;
  stamp_changed[70] = stamp_changed[70] == '0' ? '1' : '0';
  // Same number, other characters: the hash covers the text.
  const std::string at_one = make_rpc_payment_signature(key, one_second);
  std::string prefixed = at_one;
  prefixed.replace(64, 2, "0x");

  const struct
  {
    const char* name;
    std::string text;
    const char* line;
  } cases[] = {
    {"207", good.substr(0, 207), "Bad message size: 207"},
    {"209", good + "0", "Bad message size: 209"},
    {"client id", g_key, "Bad client id"},
    {"signature", g_sig, "Bad signature"},
    {"stamp", stamp_changed, "signature does not verify"},
    {"0x", prefixed, "signature does not verify"},
  };
  for (const auto& c : cases)
  {
    log_capture logs("daemon.rpc.payment:DEBUG");
    EXPECT_FALSE(verify_at(c.text, c.name == std::string("0x") ? one_second : now)) << c.name;
    EXPECT_EQ(logs.count(std::string("daemon.rpc.payment|DEBUG|") + c.line), 1u) << c.name;
    EXPECT_EQ(logs.lines().size(), 1u) << c.name;
  }
}

TEST(rpc_payment_signature, checker_time_window)
{
  const crypto::secret_key key = random_key();
  const std::uint64_t t = a_day_in_2026;
  const std::string text = make_rpc_payment_signature(key, t);
  const std::uint64_t window = 60 * one_second;
  const struct
  {
    std::uint64_t now;
    bool ok;
    const char* line;
  } cases[] = {
    {t + 59 * one_second, true, nullptr},
    {t + window, true, nullptr},
    {t + window + 1, false, "Timestamp is too old"},
    {t + 61 * one_second, false, "Timestamp is too old"},
    {t - window, true, nullptr},
    {t - window - 1, false, "Timestamp is in the future"},
    {t - 61 * one_second, false, "Timestamp is in the future"},
  };
  for (const auto& c : cases)
  {
    log_capture logs("daemon.rpc.payment:DEBUG");
    crypto::public_key pkey;
    std::uint64_t ts = 0;
    EXPECT_EQ(verify_rpc_payment_signature(text, pkey, ts, c.now), c.ok) << c.now - t;
    EXPECT_EQ(ts, t) << "the stamp is kept also when it is refused";
    if (c.line)
    {
      EXPECT_EQ(logs.count(c.line), 1u);
    }
  }

  // The largest stamp reads without a range error and is in the future.
  const std::string last = make_rpc_payment_signature(key, ~std::uint64_t(0));
  EXPECT_EQ(last.substr(64, 16), "ffffffffffffffff");
  log_capture logs("daemon.rpc.payment:DEBUG");
  crypto::public_key pkey;
  std::uint64_t ts = 0;
  EXPECT_FALSE(verify_rpc_payment_signature(last, pkey, ts, t));
  EXPECT_EQ(ts, ~std::uint64_t(0));
  EXPECT_EQ(logs.count("Timestamp is in the future"), 1u);
  EXPECT_EQ(logs.count("bad timestamp"), 0u);
}
