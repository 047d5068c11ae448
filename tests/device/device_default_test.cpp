// The software device against libsodium's group and scalar arithmetic and an
// independent Keccak (python3 Cryptodome).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "log_capture.h"
#include "crypto/chacha.h"
#include "crypto/fast_scan.h"
#include "crypto/slow-hash.h"
#include "device/device_default.hpp"
#include "oracle.h"
#include "zazorededa_basic/account.h"
#include "zazorededa_basic/subaddress_index.h"
#include "zazorededa_basic/tx_block.h"
#include "zazorededa_basic/tx_destination_entry.h"

using namespace device_test;

namespace {

class software_device : public ::testing::Test
{
protected:
  void SetUp() override { init_sodium(); }
  hw::device& dev = hw::get_device("default");
};

crypto::secret_key sk(const k32& k)
{
  crypto::secret_key s;
  std::memcpy(static_cast<void*>(&s), k.b, 32);
  return s;
}
crypto::public_key pk(const k32& k) { return as<crypto::public_key>(k); }

// A 32-byte string that is no curve point.
crypto::public_key invalid_point()
{
  crypto::public_key p{};
  for (unsigned char y = 2;; ++y) {
    p.data[0] = static_cast<char>(y);
    if (!crypto::check_key(p))
      return p;
  }
}

zazorededa::account_keys make_account()
{
  zazorededa::account_keys keys;
  const k32 b = sc_random(), a = sc_random();
  keys.m_spend_secret_key = sk(b);
  keys.m_view_secret_key = sk(a);
  keys.m_account_address.m_spend_public_key = pk(base(b));
  keys.m_account_address.m_view_public_key = pk(base(a));
  return keys;
}

TEST_F(software_device, derivation_is_eight_s_p_on_both_paths)
{
  for (bool fast : {true, false}) {
    crypto::set_fast_path_enabled(fast);
    for (int i = 0; i < 8; ++i) {
      const k32 s = sc_random(), P = random_point();
      crypto::key_derivation d;
      ASSERT_TRUE(dev.generate_key_derivation(pk(P), sk(s), d));
      EXPECT_EQ(k_of(d), mul(sc_mul(sc_from_int(8), s), P)) << fast;
    }
    crypto::key_derivation untouched;
    std::memset(&untouched, 0x5a, sizeof(untouched));
    const crypto::key_derivation before = untouched;
    EXPECT_FALSE(dev.generate_key_derivation(invalid_point(), sk(sc_random()), untouched));
    EXPECT_EQ(untouched, before);
  }
  crypto::set_fast_path_enabled(true);
}

TEST_F(software_device, grouped_derivations_match_single_ones)
{
  EXPECT_EQ(dev.key_derivation_group_size(), crypto::scan_batch_width());
  for (bool batch : {true, false}) {
    crypto::set_batch_path_enabled(batch);
    const k32 s = sc_random();
    // Two full groups and a tail, a refused key among them.
    std::vector<crypto::public_key> keys;
    std::vector<k32> points;
    for (int i = 0; i < 19; ++i) {
      points.push_back(random_point());
      keys.push_back(pk(points.back()));
    }
    keys[9] = invalid_point();
    std::vector<crypto::key_derivation> d(keys.size());
    std::memset(d.data(), 0x5a, d.size() * sizeof(d[0]));
    std::unique_ptr<bool[]> ok(new bool[keys.size()]);
    dev.generate_key_derivations(keys.data(), keys.size(), sk(s), d.data(), ok.get());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (i == 9) {
        crypto::key_derivation untouched;
        std::memset(&untouched, 0x5a, sizeof(untouched));
        EXPECT_FALSE(ok[i]);
        EXPECT_EQ(d[i], untouched);
        continue;
      }
      ASSERT_TRUE(ok[i]) << i;
      EXPECT_EQ(k_of(d[i]), mul(sc_mul(sc_from_int(8), s), points[i])) << i << " " << batch;
    }
  }
  crypto::set_batch_path_enabled(true);
}

// A class built on the software device that keeps its derivation keeps the batch too.
TEST_F(software_device, a_derived_class_keeps_the_batch)
{
  struct other_type : hw::core::device_default
  {
    device_type get_type() const override { return LEDGER; }
  } derived;
  EXPECT_EQ(derived.key_derivation_group_size(), crypto::scan_batch_width());
  const k32 s = sc_random();
  std::vector<k32> points;
  std::vector<crypto::public_key> keys;
  for (int i = 0; i < 11; ++i) {
    points.push_back(random_point());
    keys.push_back(pk(points.back()));
  }
  std::vector<crypto::key_derivation> d(keys.size());
  std::unique_ptr<bool[]> ok(new bool[keys.size()]);
  derived.generate_key_derivations(keys.data(), keys.size(), sk(s), d.data(), ok.get());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    ASSERT_TRUE(ok[i]) << i;
    EXPECT_EQ(k_of(d[i]), mul(sc_mul(sc_from_int(8), s), points[i])) << i;
  }
}

TEST_F(software_device, per_output_scalars_keys_and_view_tags)
{
  const k32 D = random_point(), B = random_point(), b = sc_random();
  const std::size_t indices[] = {0, 127, 128, 300};
  keccak_oracle oracle;
  std::vector<std::size_t> d2s, vt;
  for (std::size_t i : indices) {
    d2s.push_back(oracle.ask("d2s " + hex_of(D) + " " + std::to_string(i)));
    vt.push_back(oracle.ask("vt " + hex_of(D) + " " + std::to_string(i)));
  }
  const auto ans = oracle.run();
  const auto derivation = as<crypto::key_derivation>(D);

  for (bool fast : {true, false}) {
    crypto::set_fast_path_enabled(fast);
    for (std::size_t n = 0; n < 4; ++n) {
      const std::size_t i = indices[n];
      SCOPED_TRACE(i);
      const k32 h = pod_from_hex<k32>(ans[d2s[n]]);
      crypto::ec_scalar s;
      ASSERT_TRUE(dev.derivation_to_scalar(derivation, i, s));
      EXPECT_EQ(k_of(s), h);

      crypto::public_key one_time;
      ASSERT_TRUE(dev.derive_public_key(derivation, i, pk(B), one_time));
      EXPECT_EQ(k_of(one_time), add(B, base(h)));

      crypto::secret_key x;
      ASSERT_TRUE(dev.derive_secret_key(derivation, i, sk(b), x));
      EXPECT_EQ(k_of(x), sc_add(b, h));

      crypto::public_key spend;
      ASSERT_TRUE(dev.derive_subaddress_public_key(one_time, derivation, i, spend));
      EXPECT_EQ(k_of(spend), B);

      crypto::view_tag tag;
      ASSERT_TRUE(dev.derive_view_tag(derivation, i, tag));
      EXPECT_EQ(crypto_test::hex_of(tag), ans[vt[n]]);
    }
    crypto::public_key out;
    EXPECT_FALSE(dev.derive_public_key(derivation, 1, invalid_point(), out));
    EXPECT_FALSE(dev.derive_subaddress_public_key(invalid_point(), derivation, 1, out));
  }
  crypto::set_fast_path_enabled(true);
}

TEST_F(software_device, subaddress_keys_and_batch)
{
  const auto keys = make_account();
  const k32 a = k_of(keys.m_view_secret_key), B = k_of(keys.m_account_address.m_spend_public_key);
  const zazorededa::subaddress_index idx[] = {{0, 1}, {1, 0}, {5, 7}, {0xffffffffu, 0xfffffffeu}};
  keccak_oracle oracle;
  for (const auto& i : idx)
    oracle.ask("sub " + hex_of(a) + " " + std::to_string(i.major) + " " + std::to_string(i.minor));
  const auto ans = oracle.run();

  for (std::size_t n = 0; n < 4; ++n) {
    const k32 m = pod_from_hex<k32>(ans[n]);
    EXPECT_EQ(k_of(dev.get_subaddress_secret_key(keys.m_view_secret_key, idx[n])), m);
    const k32 D = add(B, base(m));
    EXPECT_EQ(k_of(dev.get_subaddress_spend_public_key(keys, idx[n])), D);
    const auto address = dev.get_subaddress(keys, idx[n]);
    EXPECT_EQ(k_of(address.m_spend_public_key), D);
    EXPECT_EQ(k_of(address.m_view_public_key), mul(a, D));
  }
  EXPECT_EQ(dev.get_subaddress_spend_public_key(keys, {0, 0}), keys.m_account_address.m_spend_public_key);
  EXPECT_EQ(dev.get_subaddress(keys, {0, 0}), keys.m_account_address);

  for (std::uint32_t account : {0u, 3u}) {
    const auto batch = dev.get_subaddress_spend_public_keys(keys, account, 0, 6);
    ASSERT_EQ(batch.size(), 6u);
    for (std::uint32_t i = 0; i < 6; ++i)
      EXPECT_EQ(batch[i], dev.get_subaddress_spend_public_key(keys, {account, i})) << account << " " << i;
    const auto tail = dev.get_subaddress_spend_public_keys(keys, account, 4, 6);
    ASSERT_EQ(tail.size(), 2u);
    EXPECT_EQ(tail[0], batch[4]);
  }
  EXPECT_EQ(dev.get_subaddress_spend_public_keys(keys, 0, 0, 1)[0], keys.m_account_address.m_spend_public_key);
  EXPECT_TRUE(dev.get_subaddress_spend_public_keys(keys, 2, 9, 9).empty());
  const auto top = dev.get_subaddress_spend_public_keys(keys, 1, 0xfffffffeu, 0xffffffffu);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0], dev.get_subaddress_spend_public_key(keys, {1, 0xfffffffeu}));

  {
    log_capture cap("serialization:ERROR");
    try {
      dev.get_subaddress_spend_public_keys(keys, 0, 5, 4);
      ADD_FAILURE();
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "begin > end");
    }
    ASSERT_EQ(cap.lines().size(), 1u);
    EXPECT_EQ(cap.lines()[0], "serialization|ERROR|begin > end");
  }
  auto bad = keys;
  bad.m_account_address.m_spend_public_key = invalid_point();
  try {
    dev.get_subaddress_spend_public_keys(bad, 0, 0, 2);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "ge_frombytes_vartime failed to convert spend public key");
  }
  // One address goes through the RingCT point sum, which reports its own check.
  {
    log_capture cap("ringct:WARNING");
    std::string text;
    try {
      dev.get_subaddress_spend_public_key(bad, {0, 1});
      ADD_FAILURE();
    } catch (const std::runtime_error& e) {
      text = e.what();
    }
    EXPECT_EQ(text.rfind("ge_frombytes_vartime failed at ", 0), 0u) << text;
    EXPECT_EQ(cap.count("ringct|WARNING|" + text), 1u);
  }
}

TEST_F(software_device, key_images_keys_and_scalars)
{
  const k32 x = sc_random(), P = random_point();
  crypto::key_image ki, direct;
  ASSERT_TRUE(dev.generate_key_image(pk(P), sk(x), ki));
  crypto::generate_key_image(pk(P), sk(x), direct);
  EXPECT_EQ(ki, direct);
  // Linear in the secret: (x + y) * Hp(P) = x * Hp(P) + y * Hp(P).
  const k32 y = sc_random();
  crypto::key_image kiy, kixy;
  dev.generate_key_image(pk(P), sk(y), kiy);
  dev.generate_key_image(pk(P), sk(sc_add(x, y)), kixy);
  EXPECT_EQ(k_of(kixy), add(k_of(ki), k_of(kiy)));

  crypto::public_key pub;
  ASSERT_TRUE(dev.secret_key_to_public_key(sk(x), pub));
  EXPECT_EQ(k_of(pub), base(x));
  EXPECT_TRUE(dev.verify_keys(sk(x), pub));
  EXPECT_FALSE(dev.verify_keys(sk(y), pub));
  k32 non_canonical;
  std::memset(non_canonical.b, 0xff, 32);
  non_canonical.b[31] = 0x1f;
  EXPECT_FALSE(dev.verify_keys(sk(non_canonical), pub));
  EXPECT_FALSE(dev.secret_key_to_public_key(sk(non_canonical), pub));

  rct::key r;
  ASSERT_TRUE(dev.scalarmultKey(r, as<rct::key>(P), as<rct::key>(x)));
  EXPECT_EQ(k_of(r), mul(x, P));
  ASSERT_TRUE(dev.scalarmultBase(r, as<rct::key>(x)));
  EXPECT_EQ(k_of(r), base(x));
  EXPECT_THROW(dev.scalarmultKey(r, as<rct::key>(k_of(invalid_point())), as<rct::key>(x)), std::runtime_error);
  crypto::secret_key sum;
  ASSERT_TRUE(dev.sc_secret_add(sum, sk(x), sk(y)));
  EXPECT_EQ(k_of(sum), sc_add(x, y));

  // Recovery: the secret is the recovery key reduced, the raw value comes back as given.
  k32 raw;
  std::memset(raw.b, 0xee, 32);
  crypto::public_key gpub;
  crypto::secret_key gsec;
  const crypto::secret_key back = dev.generate_keys(gpub, gsec, sk(raw), true);
  EXPECT_EQ(k_of(back), raw);
  unsigned char wide[64] = {};
  std::memcpy(wide, raw.b, 32);
  k32 reduced;
  crypto_core_ed25519_scalar_reduce(reduced.b, wide);
  EXPECT_EQ(k_of(gsec), reduced);
  EXPECT_EQ(k_of(gpub), base(reduced));

  crypto::secret_key tx1, tx2;
  ASSERT_TRUE(dev.open_tx(tx1));
  ASSERT_TRUE(dev.open_tx(tx2));
  EXPECT_FALSE(k_of(tx1) == k_of(tx2));
  EXPECT_EQ(sc_check(reinterpret_cast<const unsigned char*>(&tx1)), 0);
  EXPECT_TRUE(dev.close_tx());

  crypto::key_derivation d = as<crypto::key_derivation>(random_point());
  const auto before = d;
  EXPECT_TRUE(dev.conceal_derivation(d, pk(P), {pk(P)}, before, {before}));
  EXPECT_EQ(d, before);
}

TEST_F(software_device, payment_id_encryption)
{
  const k32 s = sc_random(), P = random_point();
  const k32 D = mul(sc_mul(sc_from_int(8), s), P);
  keccak_oracle oracle;
  oracle.ask("pid " + hex_of(D));
  const auto mask = crypto_test::from_hex(oracle.run()[0]);

  crypto::hash8 id;
  for (int i = 0; i < 8; ++i)
    id.data[i] = static_cast<char>(0x10 + i);
  const crypto::hash8 plain = id;
  ASSERT_TRUE(dev.encrypt_payment_id(id, pk(P), sk(s)));
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(static_cast<unsigned char>(id.data[i]), static_cast<unsigned char>((0x10 + i) ^ mask[i]));
  ASSERT_TRUE(dev.encrypt_payment_id(id, pk(P), sk(s)));
  EXPECT_EQ(id, plain);
  EXPECT_FALSE(dev.encrypt_payment_id(id, invalid_point(), sk(s)));
  EXPECT_EQ(id, plain);
}

TEST_F(software_device, amount_hiding)
{
  const k32 k = sc_random(), m = sc_random(), x = sc_from_int(123456789);
  keccak_oracle oracle;
  const auto q_mask = oracle.ask("cmask " + hex_of(k));
  const auto q_amt = oracle.ask("amt " + hex_of(k));
  const auto q_h1 = oracle.ask("hs " + hex_of(k));
  const auto ans = oracle.run();
  const k32 h1 = pod_from_hex<k32>(ans[q_h1]);
  keccak_oracle second;
  second.ask("hs " + hex_of(h1));
  const k32 h2 = pod_from_hex<k32>(second.run()[0]);

  EXPECT_EQ(k_of(dev.genCommitmentMask(as<rct::key>(k))), pod_from_hex<k32>(ans[q_mask]));

  // Compact: eight amount bytes XORed, the mask zeroed going out and derived coming back.
  rct::ecdhTuple t{as<rct::key>(m), as<rct::key>(x)};
  ASSERT_TRUE(dev.ecdhEncode(t, as<rct::key>(k), true));
  EXPECT_EQ(k_of(t.mask), k32{});
  const auto pad = crypto_test::from_hex(ans[q_amt]);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(t.amount.bytes[i], static_cast<unsigned char>(x.b[i] ^ pad[i]));
  ASSERT_TRUE(dev.ecdhDecode(t, as<rct::key>(k), true));
  EXPECT_EQ(k_of(t.amount), x);
  EXPECT_EQ(k_of(t.mask), pod_from_hex<k32>(ans[q_mask]));

  rct::ecdhTuple full{as<rct::key>(m), as<rct::key>(x)};
  ASSERT_TRUE(dev.ecdhEncode(full, as<rct::key>(k), false));
  EXPECT_EQ(k_of(full.mask), sc_add(m, h1));
  EXPECT_EQ(k_of(full.amount), sc_add(x, h2));
  ASSERT_TRUE(dev.ecdhDecode(full, as<rct::key>(k), false));
  EXPECT_EQ(k_of(full.mask), m);
  EXPECT_EQ(k_of(full.amount), x);
}

rct::keyV random_scalars(std::size_t n)
{
  rct::keyV v;
  for (std::size_t i = 0; i < n; ++i)
    v.push_back(as<rct::key>(sc_random()));
  return v;
}

TEST_F(software_device, mlsag_steps)
{
  const rct::key c = as<rct::key>(sc_random());
  const rct::keyV xx = random_scalars(3), alpha = random_scalars(3);
  rct::keyV ss(3);
  ASSERT_TRUE(dev.mlsag_sign(c, xx, alpha, 3, 2, ss));
  for (std::size_t j = 0; j < 3; ++j)
    EXPECT_EQ(k_of(ss[j]), sc_sub(k_of(alpha[j]), sc_mul(k_of(c), k_of(xx[j])))) << j;
  rct::keyV none;
  EXPECT_TRUE(dev.mlsag_sign(c, {}, {}, 0, 0, none));

  struct row
  {
    std::size_t xx, alpha, ss, rows, ds;
    const char* text;
  };
  const row rows[] = {
      {3, 3, 3, 3, 4, "dsRows greater than rows"}, {2, 3, 3, 3, 3, "xx size does not match rows"},
      {3, 4, 3, 3, 3, "alpha size does not match rows"}, {3, 3, 2, 3, 3, "ss size does not match rows"},
      {3, 3, 3, 2, 3, "dsRows greater than rows"},
  };
  for (const auto& r : rows) {
    log_capture cap("serialization:ERROR");
    rct::keyV out(r.ss);
    try {
      dev.mlsag_sign(c, random_scalars(r.xx), random_scalars(r.alpha), r.rows, r.ds, out);
      ADD_FAILURE() << r.text;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), r.text);
    }
    ASSERT_EQ(cap.lines().size(), 1u);
    EXPECT_EQ(cap.lines()[0], std::string("serialization|ERROR|") + r.text);
  }

  const k32 H = random_point(), x = sc_random();
  rct::key a, aG, aH, ki;
  ASSERT_TRUE(dev.mlsag_prepare(as<rct::key>(H), as<rct::key>(x), a, aG, aH, ki));
  EXPECT_EQ(k_of(aG), base(k_of(a)));
  EXPECT_EQ(k_of(aH), mul(k_of(a), H));
  EXPECT_EQ(k_of(ki), mul(x, H));
  rct::key a2, aG2;
  ASSERT_TRUE(dev.mlsag_prepare(a2, aG2));
  EXPECT_EQ(k_of(aG2), base(k_of(a2)));
  EXPECT_FALSE(a2 == a);
  EXPECT_THROW(dev.mlsag_prepare(as<rct::key>(k_of(invalid_point())), as<rct::key>(x), a, aG, aH, ki),
               std::runtime_error);

  const rct::keyV msg = random_scalars(4);
  std::string joined;
  for (const auto& k : msg)
    joined += hex_of(k);
  keccak_oracle oracle;
  oracle.ask("hs " + joined);
  oracle.ask("k " + joined);
  oracle.ask("k");
  const auto ans = oracle.run();
  rct::key h;
  ASSERT_TRUE(dev.mlsag_hash(msg, h));
  EXPECT_EQ(hex_of(h), ans[0]);
  ASSERT_TRUE(dev.clsag_hash(msg, h));
  EXPECT_EQ(hex_of(h), ans[0]);
  ASSERT_TRUE(dev.mlsag_prehash("ignored", 1, 2, msg, {}, h));
  EXPECT_EQ(hex_of(h), ans[1]);
  ASSERT_TRUE(dev.mlsag_prehash("", 0, 0, {}, {}, h));
  EXPECT_EQ(hex_of(h), ans[2]);
}

TEST_F(software_device, clsag_steps)
{
  for (int n = 0; n < 4; ++n) {
    const k32 c = sc_random(), a = sc_random(), p = sc_random(), z = sc_random(), muP = sc_random(),
              muC = sc_random();
    rct::key s;
    ASSERT_TRUE(dev.clsag_sign(as<rct::key>(c), as<rct::key>(a), as<rct::key>(p), as<rct::key>(z),
                               as<rct::key>(muP), as<rct::key>(muC), s));
    EXPECT_EQ(k_of(s), sc_sub(a, sc_mul(c, sc_add(sc_mul(muP, p), sc_mul(muC, z)))));
  }
  const k32 H = random_point(), p = sc_random(), z = sc_random();
  rct::key I, D, a, aG, aH;
  ASSERT_TRUE(dev.clsag_prepare(as<rct::key>(p), as<rct::key>(z), I, D, as<rct::key>(H), a, aG, aH));
  EXPECT_EQ(k_of(aG), base(k_of(a)));
  EXPECT_EQ(k_of(aH), mul(k_of(a), H));
  EXPECT_EQ(k_of(I), mul(p, H));
  EXPECT_EQ(k_of(D), mul(z, H));
}

TEST_F(software_device, wallet_cipher_key_rounds)
{
  const auto keys = make_account();
  unsigned char input[65];
  std::memcpy(input, &keys.m_view_secret_key, 32);
  std::memcpy(input + 32, &keys.m_spend_secret_key, 32);
  input[64] = 0x8c;
  crypto::hash once, twice;
  crypto::cn_slow_hash(input, sizeof(input), once, 0, 0);
  crypto::cn_slow_hash(once.data, 32, twice, 0, 0);

  crypto::chacha_key key;
  for (std::uint64_t rounds : {0u, 1u}) {
    ASSERT_TRUE(dev.generate_chacha_key(keys, key, rounds));
    EXPECT_EQ(std::memcmp(key.data(), once.data, 32), 0) << rounds;
  }
  ASSERT_TRUE(dev.generate_chacha_key(keys, key, 2));
  EXPECT_EQ(std::memcmp(key.data(), twice.data, 32), 0);
}

struct output_case
{
  const char* what;
  std::size_t version;
  bool to_subaddress;
  bool additional;
  bool change;
  bool view_tags;
};

TEST_F(software_device, output_ephemeral_keys)
{
  const auto sender = make_account();
  const auto receiver = make_account();
  const k32 r = sc_random(), R = base(r);
  const std::vector<crypto::secret_key> extra = {sk(sc_random()), sk(sc_random()), sk(sc_random())};
  const std::size_t index = 2;
  const k32 ri = k_of(extra[index]);

  const output_case cases[] = {
      {"standard v2", 2, false, false, false, true},   {"standard v1", 1, false, false, false, false},
      {"subaddress, extra keys", 2, true, true, false, true}, {"standard, extra keys", 2, false, true, false, true},
      {"change, extra keys", 2, false, true, true, true},     {"change", 2, false, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zazorededa::tx_destination_entry dst;
    const auto& owner = c.change ? sender : receiver;
    dst.addr = c.to_subaddress ? dev.get_subaddress(owner, {1, 4}) : owner.m_account_address;
    dst.is_subaddress = c.to_subaddress;
    std::optional<zazorededa::account_public_address> change;
    if (c.change)
      change = sender.m_account_address;
    else
      change = dev.get_subaddress(sender, {0, 1}); // another change address: not this output

    std::vector<crypto::public_key> extra_pubs(1);
    std::vector<rct::key> amount_keys(1);
    crypto::public_key one_time;
    crypto::view_tag tag{'\x77'};
    ASSERT_TRUE(dev.generate_output_ephemeral_keys(c.version, sender, pk(R), sk(r), dst, change, index, c.additional,
                                                   extra, extra_pubs, amount_keys, one_time, c.view_tags, tag));

    const k32 V = k_of(dst.addr.m_view_public_key), S = k_of(dst.addr.m_spend_public_key);
    k32 D;
    if (c.change)
      D = mul(sc_mul(sc_from_int(8), k_of(sender.m_view_secret_key)), R);
    else
      D = mul(sc_mul(sc_from_int(8), (c.to_subaddress && c.additional) ? ri : r), V);
    const auto derivation = as<crypto::key_derivation>(D);

    ASSERT_EQ(extra_pubs.size(), c.additional ? 2u : 1u);
    if (c.additional) {
      EXPECT_EQ(k_of(extra_pubs[1]), c.to_subaddress ? mul(ri, S) : base(ri));
    }
    ASSERT_EQ(amount_keys.size(), c.version > 1 ? 2u : 1u);
    crypto::ec_scalar h;
    crypto::derivation_to_scalar(derivation, index, h);
    if (c.version > 1) {
      EXPECT_EQ(k_of(amount_keys[1]), k_of(h));
    }
    crypto::view_tag expected_tag{'\x77'};
    if (c.view_tags)
      crypto::derive_view_tag(derivation, index, expected_tag);
    EXPECT_EQ(tag, expected_tag);
    EXPECT_EQ(k_of(one_time), add(S, base(k_of(h))));
  }

  zazorededa::tx_destination_entry broken;
  broken.addr = receiver.m_account_address;
  broken.addr.m_view_public_key = invalid_point();
  std::vector<crypto::public_key> extra_pubs;
  std::vector<rct::key> amount_keys;
  crypto::public_key one_time;
  crypto::view_tag tag{};
  log_capture cap("serialization:ERROR");
  EXPECT_FALSE(dev.generate_output_ephemeral_keys(2, sender, pk(R), sk(r), broken, std::nullopt, 0, false, {},
                                                  extra_pubs, amount_keys, one_time, true, tag));
  ASSERT_EQ(cap.lines().size(), 1u);
  EXPECT_EQ(cap.lines()[0], "serialization|ERROR|at creation outs: failed to generate_key_derivation(<" +
                                hex_of(broken.addr.m_view_public_key) + ">)");
  EXPECT_TRUE(amount_keys.empty());

  broken.addr = receiver.m_account_address;
  broken.addr.m_spend_public_key = invalid_point();
  EXPECT_FALSE(dev.generate_output_ephemeral_keys(2, sender, pk(R), sk(r), broken, std::nullopt, 7, false, {},
                                                  extra_pubs, amount_keys, one_time, true, tag));
  ASSERT_EQ(cap.lines().size(), 2u);
  EXPECT_EQ(cap.lines()[1], "serialization|ERROR|at creation outs: failed to derive_public_key(7, <" +
                                hex_of(broken.addr.m_spend_public_key) + ">)");
  EXPECT_EQ(amount_keys.size(), 1u); // earlier steps took effect
}

} // namespace

namespace {

TEST_F(software_device, transaction_prefix_hash)
{
  keccak_oracle oracle;
  oracle.ask("k 0100000000");     // version 1, unlock 0, no inputs, no outputs, no extra
  oracle.ask("k 030500000000");   // version 3 carries a staking fee
  oracle.ask("k 0280010000020102"); // version 2, unlock 128, extra 01 02
  const auto ans = oracle.run();

  zazorededa::transaction_prefix p;
  crypto::hash h;
  dev.get_transaction_prefix_hash(p, h);
  EXPECT_EQ(hex_of(h), ans[0]);
  p.version = 3;
  p.unlock_time = 5;
  dev.get_transaction_prefix_hash(p, h);
  EXPECT_EQ(hex_of(h), ans[1]);
  p.version = 2;
  p.unlock_time = 128;
  p.extra = {1, 2};
  dev.get_transaction_prefix_hash(p, h);
  EXPECT_EQ(hex_of(h), ans[2]);

  p.version = 4;
  log_capture cap("serialization:ERROR");
  EXPECT_THROW(dev.get_transaction_prefix_hash(p, h), std::runtime_error);
  EXPECT_EQ(cap.count("failed to hash the transaction prefix"), 1u);
}

} // namespace
