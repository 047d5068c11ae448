// RingCT signatures inside transactions: the compact transaction form of every type,
// its refusals, the record form, ids over the blob slices, expansion and weight.
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#if defined(TAVREL_ADDRESS_SANITIZER_RUNTIME)
// The sanitizer runtime's allocation hooks (its public interface).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*));
#endif

#include "../crypto/torsion_points.h"
#include "crypto/crypto.h"
#include "device/device.hpp"
#include "orvik/hex.h"
#include "ringct/rctOps.h"
#include "zazorededa_basic/transaction_hash_parts.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace {

using namespace zazorededa;

std::string hex_rct_encoding(const std::string& b)
{
  return orvik::to_hex::string(orvik::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()));
}
std::string hex_rct_encoding(const crypto::hash& h) { return hex_rct_encoding(std::string(h.data, 32)); }

std::string unhex_rct_encoding(const std::string& h)
{
  std::string out;
  EXPECT_TRUE(orvik::from_hex::to_string(out, h));
  return out;
}

// Independent model of a version-2/3 id: Keccak-256 (pycryptodome) of the three slices
// of the blob, hashed again side by side.
std::string oracle_id(const std::string& blob, std::size_t prefix, std::size_t unprunable, bool zero_prunable)
{
  const std::string script =
    "import sys\n"
    "from Cryptodome.Hash import keccak\n"
    "k = lambda b: keccak.new(digest_bits=256, data=b).digest()\n"
    "b = bytes.fromhex(sys.argv[1]); p = int(sys.argv[2]); u = int(sys.argv[3])\n"
    "h2 = bytes(32) if sys.argv[4] == '1' else k(b[u:])\n"
    "print(k(k(b[:p]) + k(b[p:u]) + h2).hex())\n";
  char path[] = "/tmp/rct-id-XXXXXX";
  const int fd = mkstemp(path);
  FILE* f = fdopen(fd, "w");
  std::fputs(script.c_str(), f);
  std::fclose(f);
  const std::string cmd = std::string(TAVREL_PYTHON) + " " + path + " " + (blob.empty() ? "''" : hex_rct_encoding(blob)) + " " +
                          std::to_string(prefix) + " " + std::to_string(unprunable) + " " +
                          (zero_prunable ? "1" : "0");
  FILE* p = popen(cmd.c_str(), "r");
  char buf[128] = {};
  const std::size_t n = p ? std::fread(buf, 1, sizeof(buf) - 1, p) : 0;
  if (p)
    pclose(p);
  std::remove(path);
  std::string out(buf, n);
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

rct::key pattern(unsigned char fill)
{
  rct::key k;
  for (int i = 0; i < 32; ++i)
    k.bytes[i] = static_cast<unsigned char>(fill + i);
  return k;
}

// A valid point in the prime-order subgroup.
rct::key point()
{
  crypto::public_key pub;
  crypto::secret_key sec;
  crypto::generate_keys(pub, sec);
  rct::key k;
  std::memcpy(k.bytes, &pub, 32);
  return k;
}

rct::keyV keys(std::size_t n, unsigned char fill)
{
  rct::keyV v;
  for (std::size_t i = 0; i < n; ++i)
    v.push_back(pattern(static_cast<unsigned char>(fill + i)));
  return v;
}

std::size_t log2_ceil(std::size_t n)
{
  std::size_t k = 0;
  while ((std::size_t(1) << k) < n)
    ++k;
  return k;
}

rct::Bulletproof bulletproof(std::size_t nl)
{
  rct::Bulletproof p{};
  p.A = pattern(1), p.S = pattern(2), p.T1 = pattern(3), p.T2 = pattern(4), p.taux = pattern(5), p.mu = pattern(6);
  p.L = keys(nl, 0x10);
  p.R = keys(nl, 0x20);
  p.a = pattern(7), p.b = pattern(8), p.t = pattern(9);
  return p;
}

rct::BulletproofPlus bulletproof_plus(std::size_t nl)
{
  rct::BulletproofPlus p{};
  p.A = pattern(1), p.A1 = pattern(2), p.B = pattern(3), p.r1 = pattern(4), p.s1 = pattern(5), p.d1 = pattern(6);
  p.L = keys(nl, 0x30);
  p.R = keys(nl, 0x40);
  return p;
}

// A complete transaction of the given RingCT type with inputs of `ring` members each.
transaction make_tx(std::uint8_t type, std::size_t in, std::size_t out, std::size_t ring, std::uint64_t version = 2)
{
  transaction tx;
  tx.version = version;
  tx.unlock_time = 0;
  if (version == 3)
    tx.staking_fee = 77;
  for (std::size_t i = 0; i < in; ++i)
  {
    txin_to_key k;
    k.key_offsets.assign(ring, 1);
    std::memset(&k.k_image, static_cast<int>(0x60 + i), sizeof(k.k_image));
    tx.vin.push_back(k);
  }
  for (std::size_t o = 0; o < out; ++o)
  {
    txout_to_tagged_key t;
    const rct::key dest = point();
    std::memcpy(&t.key, dest.bytes, 32);
    t.view_tag.data = static_cast<char>(o);
    tx.vout.push_back(tx_out{0, t});
  }
  tx.extra = {0x02, 0x00};

  rct::rctSig& rv = tx.rct_signatures;
  rv.type = type;
  rv.txnFee = 1000; // two varint bytes
  if (type == rct::rct_type::simple)
    rv.pseudoOuts = keys(in, 0x50);
  for (std::size_t o = 0; o < out; ++o)
  {
    rv.ecdhInfo.push_back(rct::ecdhTuple{pattern(static_cast<unsigned char>(0x70 + o)), pattern(static_cast<unsigned char>(0x90 + o))});
    rv.outPk.push_back(rct::ctkey{rct::Z, point()});
  }
  const std::size_t nl = 6 + log2_ceil(out);
  if (rct::is_rct_borromean(type))
  {
    rv.p.rangeSigs.resize(out);
    for (auto& r : rv.p.rangeSigs)
      std::memset(&r, 0x33, sizeof(r));
  }
  else if (rct::is_rct_bulletproof(type))
    rv.p.bulletproofs = {bulletproof(nl)};
  else if (rct::is_rct_bulletproof_plus(type))
    rv.p.bulletproofs_plus = {bulletproof_plus(nl)};
  if (rct::is_rct_clsag(type))
  {
    for (std::size_t i = 0; i < in; ++i)
      rv.p.CLSAGs.push_back(rct::clsag{keys(ring, 0xa0), pattern(0xb0), rct::Z, pattern(0xc0)});
  }
  else if (type != rct::rct_type::null)
  {
    const std::size_t count = type == rct::rct_type::full ? 1 : in;
    const std::size_t cols = type == rct::rct_type::full ? in + 1 : 2;
    for (std::size_t i = 0; i < count; ++i)
    {
      rct::mgSig m;
      for (std::size_t r = 0; r < ring; ++r)
        m.ss.push_back(keys(cols, 0xd0));
      m.cc = pattern(0xe0);
      rv.p.MGs.push_back(m);
    }
  }
  if (type >= rct::rct_type::bulletproof)
    rv.p.pseudoOuts = keys(in, 0xf0);
  return tx;
}

template <typename F>
std::string written(F f, bool expect_ok = true)
{
  std::ostringstream ss;
  binary_archive<true> ar(ss);
  EXPECT_EQ(f(ar), expect_ok);
  return ss.str();
}

std::string base_bytes(rct::rctSig rv, std::uint64_t in, std::uint64_t out, bool expect_ok = true)
{
  return written([&](binary_archive<true>& ar) { return rv.serialize_rctsig_base(ar, in, out); }, expect_ok);
}

std::string prunable_bytes(rct::rctSig rv, std::uint64_t in, std::uint64_t out, std::uint64_t mixin,
                           bool expect_ok = true)
{
  return written([&](binary_archive<true>& ar) { return rv.p.serialize_rctsig_prunable(ar, rv.type, in, out, mixin); },
                 expect_ok);
}

// Largest single allocation while f runs (ASan builds only; 0 elsewhere).
std::size_t g_largest = 0;
bool g_tracking = false;
#if defined(TAVREL_ADDRESS_SANITIZER_RUNTIME)
void on_malloc(const volatile void*, std::size_t size)
{
  if (g_tracking && size > g_largest)
    g_largest = size;
}
void on_free(const volatile void*) {}
#endif
template <typename F>
std::size_t largest_allocation(F f)
{
#if defined(TAVREL_ADDRESS_SANITIZER_RUNTIME)
  static const int installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
  (void)installed;
#endif
  g_largest = 0;
  g_tracking = true;
  f();
  g_tracking = false;
  return g_largest;
}

} // namespace

TEST(rct_encoding, type_zero_base_is_one_byte)
{
  rct::rctSig rv;
  EXPECT_EQ(hex_rct_encoding(base_bytes(rv, 1, 1)), "00");
  EXPECT_EQ(prunable_bytes(rv, 1, 1, 0), "");
  // A key-spending version-2 transaction of type 0 ends with that byte: no prunable part.
  transaction tx = make_tx(0, 1, 1, 3);
  tx.rct_signatures = rct::rctSig{};
  const blobdata blob = tx_to_blob(tx);
  EXPECT_EQ(blob.size(), tx.prefix_size + 1u);
  EXPECT_EQ(blob.back(), '\0');
}

TEST(rct_encoding, sizes_of_every_type_follow_the_shape)
{
  struct shape { std::uint8_t type; std::size_t in, out, ring; };
  const shape shapes[] = {{1, 2, 2, 3}, {2, 2, 3, 2}, {3, 1, 2, 4}, {4, 3, 1, 2}, {5, 2, 2, 16}, {6, 2, 5, 11}, {6, 1, 16, 1}};
  for (const shape& s : shapes)
  {
    SCOPED_TRACE(int(s.type));
    const transaction tx = make_tx(s.type, s.in, s.out, s.ring);
    const std::size_t m = s.ring - 1;
    const std::size_t nl = 6 + log2_ceil(s.out);
    const bool compact = s.type >= 4;
    const std::size_t base = 1 + 2 + (s.type == 2 ? 32 * s.in : 0) + (compact ? 8 : 64) * s.out + 32 * s.out;
    std::size_t prunable = 0;
    if (s.type <= 2)
      prunable += 6176 * s.out;
    else if (s.type <= 5)
      prunable += (s.type == 3 ? 4 : 1) + 9 * 32 + 2 * (1 + 32 * nl);
    else
      prunable += 1 + 6 * 32 + 2 * (1 + 32 * nl);
    if (s.type == 1)
      prunable += 32 * (m + 1) * (s.in + 1) + 32;
    else if (s.type <= 4)
      prunable += s.in * (64 * (m + 1) + 32);
    else
      prunable += s.in * (32 * (m + 1) + 64);
    if (s.type >= 3)
      prunable += 32 * s.in;

    EXPECT_EQ(base_bytes(tx.rct_signatures, s.in, s.out).size(), base);
    EXPECT_EQ(prunable_bytes(tx.rct_signatures, s.in, s.out, m).size(), prunable);
    const blobdata blob = tx_to_blob(tx);
    EXPECT_EQ(blob.size(), tx.prefix_size + base + prunable);
    EXPECT_EQ(tx.unprunable_size, tx.prefix_size + base);

    transaction back;
    ASSERT_TRUE(parse_and_validate_tx_from_blob(blob, back));
    EXPECT_EQ(tx_to_blob(back), blob);
    EXPECT_EQ(back.rct_signatures.type, s.type);
    EXPECT_EQ(back.rct_signatures.txnFee, 1000u);
    EXPECT_EQ(back.rct_signatures.p.pseudoOuts, tx.rct_signatures.p.pseudoOuts);
    EXPECT_EQ(back.rct_signatures.pseudoOuts, tx.rct_signatures.pseudoOuts);
    EXPECT_EQ(back.rct_signatures.p.CLSAGs.size(), tx.rct_signatures.p.CLSAGs.size());
    EXPECT_EQ(back.rct_signatures.p.MGs.size(), tx.rct_signatures.p.MGs.size());
    // Every truncation is refused.
    for (std::size_t cut = tx.prefix_size; cut < blob.size(); cut += 1 + cut % 37)
    {
      transaction t;
      EXPECT_FALSE(parse_and_validate_tx_from_blob(blob.substr(0, cut), t)) << cut;
    }
  }
}

TEST(rct_encoding, two_in_two_out_ring_sixteen_clsag)
{
  const transaction tx = make_tx(5, 2, 2, 16);
  EXPECT_EQ(base_bytes(tx.rct_signatures, 2, 2).size(), 1u + 2 + 16 + 64);
  const std::size_t bp = 9 * 32 + 2 * (1 + 7 * 32);
  EXPECT_EQ(prunable_bytes(tx.rct_signatures, 2, 2, 15).size(), 1 + bp + 2 * (16 * 32 + 64) + 64);
}

TEST(rct_encoding, compact_amounts_keep_eight_bytes)
{
  transaction tx = make_tx(4, 1, 1, 2);
  const std::string base = base_bytes(tx.rct_signatures, 1, 1);
  // type, fee, then exactly bytes 0 to 7 of the amount, then the commitment.
  EXPECT_EQ(hex_rct_encoding(base.substr(0, 3 + 8)), "04e807" + hex_rct_encoding(std::string(reinterpret_cast<const char*>(pattern(0x90).bytes), 8)));
  rct::rctSig into;
  into.ecdhInfo = {rct::ecdhTuple{pattern(1), pattern(2)}};
  binary_archive<false> ar(base);
  ASSERT_TRUE(into.serialize_rctsig_base(ar, 1, 1));
  EXPECT_EQ(ar.bytes_left(), 0u);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(into.ecdhInfo[0].amount.bytes[i], pattern(0x90).bytes[i]);
  for (int i = 8; i < 32; ++i)
    EXPECT_EQ(into.ecdhInfo[0].amount.bytes[i], 0) << i;
}

TEST(rct_encoding, proof_count_width_by_type)
{
  transaction t3 = make_tx(3, 1, 1, 1), t4 = make_tx(4, 1, 1, 1);
  EXPECT_EQ(hex_rct_encoding(prunable_bytes(t3.rct_signatures, 1, 1, 0).substr(0, 5)), "0100000001");
  EXPECT_EQ(hex_rct_encoding(prunable_bytes(t4.rct_signatures, 1, 1, 0).substr(0, 2)), "0101");
}

TEST(rct_encoding, proof_capacity_and_shape)
{
  for (std::size_t out = 1; out <= 3; ++out)
  {
    transaction tx = make_tx(5, 1, out, 2);
    tx.rct_signatures.p.bulletproofs = {bulletproof(7)};
    const std::string bytes = prunable_bytes(tx.rct_signatures, 1, out, 1, out <= 2);
    if (out <= 2)
    {
      rct::rctSig back;
      back.type = 5;
      binary_archive<false> ar(bytes);
      EXPECT_TRUE(back.p.serialize_rctsig_prunable(ar, 5, 1, out, 1));
    }
  }
  // Written for two outputs, read as if there were three: refused by the capacity.
  transaction two = make_tx(5, 1, 2, 2);
  two.rct_signatures.p.bulletproofs = {bulletproof(7)};
  const std::string bytes = prunable_bytes(two.rct_signatures, 1, 2, 1);
  rct::rctSig back;
  binary_archive<false> ar(bytes);
  EXPECT_FALSE(back.p.serialize_rctsig_prunable(ar, 5, 1, 3, 1));

  // L of 7 keys, R of 6: the object encoding refuses it both ways.
  rct::Bulletproof odd = bulletproof(7);
  odd.R.pop_back();
  std::string odd_bytes;
  EXPECT_FALSE(serialization::dump_binary(odd, odd_bytes));
  rct::Bulletproof read_odd;
  EXPECT_FALSE(serialization::parse_binary(odd_bytes, read_odd));
  rct::BulletproofPlus empty_l{};
  std::string empty_bytes;
  EXPECT_FALSE(serialization::dump_binary(empty_l, empty_bytes));
  EXPECT_EQ(empty_bytes.size(), 6 * 32 + 2u);

  // No proof at all with one output: the capacity of nothing is 0.
  transaction none = make_tx(6, 1, 1, 2);
  none.rct_signatures.p.bulletproofs_plus.clear();
  prunable_bytes(none.rct_signatures, 1, 1, 1, false);
  // More proofs than outputs.
  transaction many = make_tx(4, 1, 1, 2);
  many.rct_signatures.p.bulletproofs.push_back(bulletproof(6));
  prunable_bytes(many.rct_signatures, 1, 1, 1, false);
}

TEST(rct_encoding, mixin_and_count_limits)
{
  // A first input without offsets gives 2^64 - 1 as the mixin.
  transaction tx = make_tx(5, 1, 1, 1);
  std::get<txin_to_key>(tx.vin[0]).key_offsets.clear();
  blobdata blob;
  EXPECT_FALSE(tx_to_blob(tx, blob));
  EXPECT_EQ(rct_mixin(tx), ~std::uint64_t(0));

  // Refused even where nothing would be read.
  rct::rctSig null;
  prunable_bytes(null, 1, 1, 0xffffffffull, false);
  prunable_bytes(null, 0xffffffffull, 1, 0, false);
  prunable_bytes(null, 1, 0xffffffffull, 0, false);
  EXPECT_EQ(prunable_bytes(null, 0xfffffffeull, 0xfffffffeull, 0xfffffffeull), "");
  binary_archive<false> ar("", 0);
  EXPECT_FALSE(null.p.serialize_rctsig_prunable(ar, 0, 1, 1, 0xffffffffull));
  EXPECT_TRUE(ar.good());
}

TEST(rct_encoding, writers_refuse_wrong_sizes)
{
  transaction t2 = make_tx(2, 2, 1, 2);
  t2.rct_signatures.pseudoOuts.push_back(pattern(1));
  base_bytes(t2.rct_signatures, 2, 1, false);
  blobdata blob;
  EXPECT_FALSE(tx_to_blob(t2, blob));

  transaction t6 = make_tx(6, 1, 1, 4);
  t6.rct_signatures.p.CLSAGs[0].s.push_back(pattern(2)); // m + 2 scalars
  prunable_bytes(t6.rct_signatures, 1, 1, 3, false);
  EXPECT_FALSE(tx_to_blob(t6, blob));

  struct edit { const char* what; void (*f)(rct::rctSig&); };
  const edit edits[] = {
    {"ecdhInfo", [](rct::rctSig& r) { r.ecdhInfo.pop_back(); }},
    {"outPk", [](rct::rctSig& r) { r.outPk.push_back({}); }},
    {"CLSAGs", [](rct::rctSig& r) { r.p.CLSAGs.pop_back(); }},
    {"pseudoOuts", [](rct::rctSig& r) { r.p.pseudoOuts.clear(); }},
    {"bulletproofs_plus L", [](rct::rctSig& r) { r.p.bulletproofs_plus[0].L.pop_back(); }},
  };
  for (const edit& e : edits)
  {
    transaction t = make_tx(6, 2, 2, 3);
    e.f(t.rct_signatures);
    EXPECT_FALSE(tx_to_blob(t, blob)) << e.what;
  }
  struct mg_edit { std::uint8_t type; void (*f)(rct::rctSig&); };
  const mg_edit mg_edits[] = {
    {1, [](rct::rctSig& r) { r.p.MGs.push_back(r.p.MGs[0]); }},
    {1, [](rct::rctSig& r) { r.p.MGs[0].ss[0].pop_back(); }},
    {3, [](rct::rctSig& r) { r.p.MGs[1].ss.pop_back(); }},
    {4, [](rct::rctSig& r) { r.p.MGs[0].ss[1].push_back({}); }},
    {2, [](rct::rctSig& r) { r.p.rangeSigs.pop_back(); }},
  };
  for (const mg_edit& e : mg_edits)
  {
    transaction t = make_tx(e.type, 2, 2, 3);
    e.f(t.rct_signatures);
    EXPECT_FALSE(tx_to_blob(t, blob)) << int(e.type);
  }

  // Unknown types: the base writes the byte, then refuses; the reader refuses it too.
  rct::rctSig seven;
  seven.type = 7;
  EXPECT_EQ(hex_rct_encoding(base_bytes(seven, 1, 1, false)), "07");
  prunable_bytes(seven, 1, 1, 0, false);
  const std::string type_seven("\x07\x00", 2);
  binary_archive<false> ar(type_seven);
  rct::rctSig r;
  EXPECT_FALSE(r.serialize_rctsig_base(ar, 1, 1));
}

TEST(rct_encoding, record_form)
{
  rct::rctSig null;
  std::string bytes;
  ASSERT_TRUE(serialization::dump_binary(null, bytes));
  EXPECT_EQ(hex_rct_encoding(bytes), "00" + std::string(64, '0') + "0000000000" "000000000000");

  transaction tx = make_tx(6, 2, 2, 3);
  rct::rctSig rv = tx.rct_signatures;
  rv.message = pattern(0x11);
  rv.mixRing = {{rct::ctkey{pattern(1), pattern(2)}}, {}};
  rv.pseudoOuts = keys(1, 3);
  rv.p.bulletproofs_plus[0].V = keys(2, 4); // not stored
  rv.p.CLSAGs[0].I = pattern(5);            // not stored
  rv.p.bulletproofs = {bulletproof(6)};
  rv.p.MGs.resize(1);
  rv.p.MGs[0].ss = {keys(2, 6)};
  rv.p.MGs[0].keyImages = keys(1, 7); // not stored
  rv.p.rangeSigs.resize(1);
  ASSERT_TRUE(serialization::dump_binary(rv, bytes));
  rct::rctSig back;
  ASSERT_TRUE(serialization::parse_binary(bytes, back));
  EXPECT_EQ(back.message, rv.message);
  ASSERT_EQ(back.mixRing.size(), 2u);
  EXPECT_EQ(back.mixRing[0][0].dest, pattern(1));
  EXPECT_EQ(back.outPk.size(), 2u);
  EXPECT_EQ(back.outPk[1].dest, rv.outPk[1].dest); // both halves in this form
  EXPECT_TRUE(back.p.bulletproofs_plus[0].V.empty());
  EXPECT_EQ(back.p.CLSAGs[0].I, rct::Z);
  EXPECT_TRUE(back.p.MGs[0].keyImages.empty());
  std::string again;
  ASSERT_TRUE(serialization::dump_binary(back, again));
  EXPECT_EQ(again, bytes);
  // A proof with mismatched L and R spoils the whole record.
  rv.p.bulletproofs[0].R.pop_back();
  EXPECT_FALSE(serialization::dump_binary(rv, bytes));
}

TEST(rct_encoding, forged_counts_allocate_nothing_large)
{
  const std::size_t limit = 1 << 20;
#if defined(TAVREL_ADDRESS_SANITIZER_RUNTIME)
  // The measure itself sees a large allocation.
  EXPECT_GE(largest_allocation([] { std::vector<char> v(4 << 20); v[1] = 1; }), std::size_t(4 << 20));
#endif
  // Record form: a ctkey matrix of 2^32 rows, a key vector of 2^32 keys, a proof
  // with L of 2^32 keys.
  const std::string forged[] = {
    unhex_rct_encoding("00" + std::string(64, '0') + "8080808010"),
    unhex_rct_encoding("00" + std::string(64, '0') + "00" "ffffffff0f"),
    unhex_rct_encoding("00" + std::string(64, '0') + "0000000000" "000001" + std::string(6 * 64, '0') + "8080808010"),
  };
  for (const std::string& b : forged)
  {
    rct::rctSig r;
    bool ok = true;
    EXPECT_LT(largest_allocation([&] { ok = serialization::parse_binary(b, r); }), limit);
    EXPECT_FALSE(ok);
  }

  // Transaction form: one input with 300,000 offsets, a short blob after it.
  transaction big = make_tx(6, 1, 1, 2);
  std::get<txin_to_key>(big.vin[0]).key_offsets.assign(300000, 1);
  big.rct_signatures.p.CLSAGs[0].s = keys(300000, 0);
  blobdata blob = tx_to_blob(big);
  ASSERT_GT(blob.size(), 300000u * 32);
  // Up to the first CLSAG: the count, one proof for one output.
  const std::size_t cut = big.unprunable_size + 1 + 6 * 32 + 2 * (1 + 6 * 32) + 10;
  transaction t;
  bool ok = true;
  // The offsets themselves take 8 bytes each; the 300,000 responses would take 32.
  EXPECT_LT(largest_allocation([&] { ok = parse_and_validate_tx_from_blob(blob.substr(0, cut), t); }), 10 * cut);
  EXPECT_FALSE(ok);

  // A Bulletproof+ count far above the outputs, and a type-3 count of 2^32 - 1.
  transaction tx = make_tx(6, 1, 1, 2);
  blob = tx_to_blob(tx);
  std::string bad = blob;
  bad[tx.unprunable_size] = '\x05';
  EXPECT_FALSE(parse_and_validate_tx_from_blob(bad, t));
  transaction tx3 = make_tx(3, 1, 1, 2);
  blob = tx_to_blob(tx3);
  bad = blob;
  std::memset(&bad[tx3.unprunable_size], 0xff, 4);
  EXPECT_LT(largest_allocation([&] { ok = parse_and_validate_tx_from_blob(bad, t); }), limit);
  EXPECT_FALSE(ok);
}

namespace {

// The id with only the unprunable part matched against the copy.
transaction_hash_parts match_unprunable(const transaction& tx, const blobdata& copy, crypto::hash& id)
{
  transaction_hash_parts parts;
  parts.expected_blob = copy;
  parts.match_unprunable_only = true;
  EXPECT_TRUE(calculate_transaction_hash(tx, id, parts));
  return parts;
}

} // namespace

TEST(rct_ids, versions_two_and_three_hash_their_slices)
{
  for (std::uint64_t version : {2, 3})
    for (std::uint8_t type : {1, 2, 3, 4, 5, 6})
    {
      SCOPED_TRACE(std::to_string(version) + "/" + std::to_string(type));
      const transaction tx = make_tx(type, 2, 2, 3, version);
      const blobdata blob = tx_to_blob(tx);
      transaction back;
      crypto::hash id;
      ASSERT_TRUE(parse_and_validate_tx_from_blob(blob, back, id));
      const std::string expected_id = oracle_id(blob, back.prefix_size, back.unprunable_size, false);
      EXPECT_EQ(hex_rct_encoding(id), expected_id);
      // Hashing the record itself, which writes it once and hashes slices of that blob.
      crypto::hash from_record_id;
      transaction_hash_parts record_parts;
      ASSERT_TRUE(calculate_transaction_hash(tx, from_record_id, record_parts));
      EXPECT_EQ(hex_rct_encoding(from_record_id), expected_id);
      EXPECT_EQ(record_parts.blob, blob);
      EXPECT_FALSE(record_parts.blob_is_expected);

      // Matched against the caller's own copy: the same id, no blob of its own. A copy that
      // differs anywhere, or is cut short or longer, is written out as without one.
      const auto hash_against = [&](const blobdata& expected) {
        transaction_hash_parts parts;
        parts.expected_blob = expected;
        crypto::hash got;
        EXPECT_TRUE(calculate_transaction_hash(tx, got, parts));
        EXPECT_EQ(hex_rct_encoding(got), expected_id);
        EXPECT_EQ(parts.has_prunable_hash, record_parts.has_prunable_hash);
        EXPECT_EQ(parts.prunable_hash, record_parts.prunable_hash);
        return parts;
      };
      const transaction_hash_parts matched = hash_against(blob);
      EXPECT_TRUE(matched.blob_is_expected);
      EXPECT_TRUE(matched.blob.empty());
      blobdata flipped_first = blob, flipped_last = blob;
      flipped_first[0] ^= 1;
      flipped_last[flipped_last.size() - 1] ^= 1;
      for (const blobdata& other : {flipped_first, flipped_last, blob.substr(0, blob.size() - 1), blob + "x"})
      {
        const transaction_hash_parts unmatched = hash_against(other);
        EXPECT_FALSE(unmatched.blob_is_expected);
        EXPECT_EQ(unmatched.blob, blob);
      }

      // Matching only the prefix and base: a copy that differs after the base gives the id
      // of the copy, one that differs before it is written out as without the option.
      for (const blobdata& other : {blob, flipped_last, blob.substr(0, blob.size() - 1), blob + "x", flipped_first})
      {
        crypto::hash got;
        const transaction_hash_parts parts = match_unprunable(tx, other, got);
        const bool same_base = other != flipped_first;
        EXPECT_EQ(parts.blob_is_expected, same_base);
        EXPECT_EQ(parts.prunable_unmatched, same_base);
        EXPECT_EQ(parts.blob, same_base ? blobdata() : blob);
        EXPECT_EQ(tx.unprunable_size, back.unprunable_size);
        EXPECT_EQ(tx.prefix_size, back.prefix_size);
        const blobdata& hashed = same_base ? other : blob;
        EXPECT_EQ(hex_rct_encoding(got), oracle_id(hashed, back.prefix_size, back.unprunable_size, false));
        EXPECT_EQ(parts.prunable_hash, crypto::cn_fast_hash(hashed.data() + back.unprunable_size,
                                                            hashed.size() - back.unprunable_size));
        // The whole-list call answers the same.
        transaction_hash_parts listed;
        listed.expected_blob = other;
        listed.match_unprunable_only = true;
        const transaction* list[] = {&tx};
        crypto::hash listed_id;
        ASSERT_EQ(calculate_transaction_hashes(1, list, &listed_id, &listed), 1u);
        EXPECT_EQ(listed_id, got);
        EXPECT_EQ(listed.prunable_unmatched, same_base);
        EXPECT_EQ(listed.prunable_hash, parts.prunable_hash);
      }

      // Prunable hash from the blob slice and from the record agree.
      crypto::hash from_blob, from_record;
      const blobdata_ref ref(blob);
      ASSERT_TRUE(calculate_transaction_prunable_hash(back, &ref, from_blob));
      ASSERT_TRUE(calculate_transaction_prunable_hash(back, nullptr, from_record));
      EXPECT_EQ(from_blob, from_record);
      EXPECT_EQ(hex_rct_encoding(from_blob), hex_rct_encoding(crypto::cn_fast_hash(blob.data() + back.unprunable_size,
                                                        blob.size() - back.unprunable_size)));
      EXPECT_EQ(get_transaction_prunable_hash(back), from_record);
      EXPECT_TRUE(back.cached_prunable_hash_valid);

      // The base-only parse plus the prunable hash gives the same id.
      transaction base;
      ASSERT_TRUE(parse_and_validate_tx_base_from_blob(blob, base));
      EXPECT_TRUE(base.pruned);
      crypto::hash none;
      EXPECT_FALSE(get_transaction_hash(base, none));
      crypto::hash pruned_id;
      ASSERT_TRUE(get_pruned_transaction_hash(base, from_blob, pruned_id));
      EXPECT_EQ(pruned_id, id);
      // Its output keys are filled even though no proof was read.
      ASSERT_EQ(base.rct_signatures.outPk.size(), 2u);
      EXPECT_EQ(0, std::memcmp(base.rct_signatures.outPk[1].dest.bytes,
                               &std::get<txout_to_tagged_key>(tx.vout[1].target).key, 32));
      EXPECT_TRUE(base.rct_signatures.p.CLSAGs.empty());
      // The pruned form is the prefix and the base, also from the full record.
      EXPECT_EQ(tx_to_blob(base), blob.substr(0, back.unprunable_size));
      const std::uint32_t sizes[2] = {back.prefix_size, back.unprunable_size};
      EXPECT_EQ(written([&](binary_archive<true>& ar) { return back.serialize_base(ar); }),
                blob.substr(0, back.unprunable_size));
      EXPECT_EQ(back.prefix_size, sizes[0]);
      EXPECT_EQ(back.unprunable_size, sizes[1]);
      EXPECT_TRUE(back.cached_hash_valid);
    }
  // Version 1: the hash of the whole blob.
  transaction v1;
  v1.vin.push_back(txin_gen{5});
  v1.vout.push_back(tx_out{1, txout_to_key{}});
  const blobdata b1 = tx_to_blob(v1);
  crypto::hash id1;
  ASSERT_TRUE(get_transaction_hash(v1, id1));
  EXPECT_EQ(id1, crypto::cn_fast_hash(b1.data(), b1.size()));
  crypto::hash unused;
  EXPECT_FALSE(calculate_transaction_prunable_hash(v1, nullptr, unused));
  EXPECT_THROW(get_transaction_prunable_hash(v1), std::runtime_error);
  // Matching only its prefix: what follows it (the ring signatures) is taken from the copy,
  // whose whole hash is then the id; a copy differing inside the prefix is not taken.
  {
    const blobdata signed_copy = b1 + std::string(64, '\x07'), other_prefix = "\x02" + b1.substr(1);
    for (const blobdata& copy : {b1, signed_copy, other_prefix})
    {
      crypto::hash got;
      const transaction_hash_parts parts = match_unprunable(v1, copy, got);
      const bool taken = copy != other_prefix;
      EXPECT_EQ(parts.prunable_unmatched, taken);
      EXPECT_EQ(got, taken ? crypto::cn_fast_hash(copy.data(), copy.size()) : id1);
      EXPECT_EQ(v1.prefix_size, b1.size());
      EXPECT_EQ(v1.unprunable_size, b1.size());
    }
  }
}

TEST(rct_ids, many_at_once_match_one_at_a_time_and_the_model)
{
  // Versions 1, 2 and 3, unsigned and every signature type, proofs of several sizes so that
  // the messages end in different Keccak blocks; each matched against its own blob, a
  // blob that differs, or none.
  std::vector<transaction> txs;
  transaction v1;
  v1.vin.push_back(txin_gen{5});
  v1.vout.push_back(tx_out{1, txout_to_key{}});
  txs.push_back(v1);
  for (std::uint8_t type : {0, 1, 2, 3, 4, 5, 6})
    for (std::size_t out : {1, 2, 5, 16})
      txs.push_back(make_tx(type, 2, out, 3));
  txs.push_back(make_tx(6, 1, 2, 2, 3));
  txs.push_back(v1);
  std::vector<blobdata> blobs, expected(txs.size());
  std::vector<const transaction*> list;
  std::vector<transaction_hash_parts> parts(txs.size());
  for (std::size_t i = 0; i < txs.size(); ++i)
  {
    blobs.push_back(tx_to_blob(txs[i]));
    if (i % 3 == 0)
      expected[i] = blobs[i];
    else if (i % 3 == 1)
      expected[i] = blobs[i].substr(0, blobs[i].size() - 1) + "x";
    parts[i].expected_blob = expected[i];
    list.push_back(&txs[i]);
  }
  std::vector<crypto::hash> ids(txs.size());
  ASSERT_EQ(calculate_transaction_hashes(txs.size(), list.data(), ids.data(), parts.data()), txs.size());
  for (std::size_t i = 0; i < txs.size(); ++i)
  {
    SCOPED_TRACE("transaction " + std::to_string(i));
    transaction_hash_parts one;
    one.expected_blob = expected[i];
    crypto::hash id;
    ASSERT_TRUE(calculate_transaction_hash(txs[i], id, one));
    EXPECT_EQ(ids[i], id);
    EXPECT_EQ(parts[i].blob_is_expected, one.blob_is_expected);
    EXPECT_EQ(parts[i].blob_is_expected, i % 3 == 0);
    EXPECT_EQ(parts[i].blob, one.blob);
    EXPECT_EQ(parts[i].has_prunable_hash, one.has_prunable_hash);
    EXPECT_EQ(parts[i].prunable_hash, one.prunable_hash);
    if (txs[i].version == 1)
    {
      EXPECT_EQ(ids[i], crypto::cn_fast_hash(blobs[i].data(), blobs[i].size()));
    }
    else if (i % 4 == 1)
    {
      EXPECT_EQ(hex_rct_encoding(ids[i]), oracle_id(blobs[i], txs[i].prefix_size, txs[i].unprunable_size,
                                                    txs[i].rct_signatures.type == 0));
    }
  }

  // A transaction whose id cannot be taken stops the run there.
  txs[9].pruned = true;
  for (auto& p : parts)
    p.expected_blob = {};
  EXPECT_EQ(calculate_transaction_hashes(txs.size(), list.data(), ids.data(), parts.data()), 9u);
  EXPECT_EQ(calculate_transaction_hashes(0, list.data(), ids.data(), parts.data()), 0u);
}

TEST(rct_ids, pruned_id_of_a_transaction_without_inputs)
{
  // No base is written without inputs, so the pruned id hashes none either.
  transaction tx;
  tx.version = 2;
  tx.vout.push_back(tx_out{0, txout_to_key{}});
  const crypto::hash full = get_transaction_hash(tx);
  transaction copy = tx;
  copy.forget_cached_hashes();
  crypto::hash pruned;
  ASSERT_TRUE(get_pruned_transaction_hash(copy, crypto::hash{}, pruned));
  EXPECT_EQ(pruned, full);
}

TEST(rct_ids, prunable_hash_is_cached_and_counted)
{
  const transaction tx = make_tx(6, 1, 1, 2);
  std::uint64_t calc0, cached0, b0, b1, calc1, cached1, calc2, cached2;
  get_hash_stats(calc0, cached0, b0, b1);
  const crypto::hash first = get_transaction_prunable_hash(tx);
  get_hash_stats(calc1, cached1, b0, b1);
  EXPECT_EQ(get_transaction_prunable_hash(tx), first);
  get_hash_stats(calc2, cached2, b0, b1);
  EXPECT_EQ(calc1, calc0 + 1);
  EXPECT_EQ(cached1, cached0);
  EXPECT_EQ(calc2, calc1);
  EXPECT_EQ(cached2, cached1 + 1);
}

TEST(rct_ids, a_record_still_marked_pruned_refuses_a_full_blob)
{
  const blobdata blob = tx_to_blob(make_tx(5, 1, 1, 2));
  transaction tx;
  ASSERT_TRUE(parse_and_validate_tx_base_from_blob(blob, tx));
  ASSERT_TRUE(tx.pruned);
  // The reader skips the prunable part and the bytes left over refuse the blob.
  EXPECT_FALSE(parse_and_validate_tx_from_blob(blob, tx));
  EXPECT_FALSE(tx.pruned);
  EXPECT_TRUE(parse_and_validate_tx_from_blob(blob, tx));
}

TEST(rct_ids, prunable_hash_refusals)
{
  transaction tx = make_tx(5, 1, 1, 2);
  const blobdata blob = tx_to_blob(tx);
  const blobdata_ref shorter(blob.data(), tx.unprunable_size - 1);
  crypto::hash h;
  EXPECT_FALSE(calculate_transaction_prunable_hash(tx, &shorter, h));
  tx.rct_signatures.p.CLSAGs.clear();
  tx.unprunable_size = 0;
  const blobdata_ref whole(blob);
  EXPECT_FALSE(calculate_transaction_prunable_hash(tx, &whole, h));
}

TEST(rct_ids, prefix_hash_through_the_device)
{
  const transaction tx = make_tx(6, 1, 2, 2, 3);
  hw::device& dev = hw::get_device("default");
  EXPECT_EQ(get_transaction_prefix_hash(tx, dev), get_transaction_prefix_hash(tx));
  crypto::hash h;
  get_transaction_prefix_hash(tx, h, dev);
  EXPECT_EQ(h, get_transaction_prefix_hash(tx));
}

TEST(rct_expand, fills_commitments_divided_by_eight)
{
  ASSERT_GE(sodium_init(), 0);
  for (std::uint8_t type : {4, 6})
  {
    const transaction tx = make_tx(type, 1, 3, 2);
    transaction back;
    ASSERT_TRUE(parse_and_validate_tx_from_blob(tx_to_blob(tx), back));
    const rct::keyV& V = type == 6 ? back.rct_signatures.p.bulletproofs_plus[0].V : back.rct_signatures.p.bulletproofs[0].V;
    ASSERT_EQ(V.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
    {
      unsigned char expect[32];
      ASSERT_EQ(crypto_scalarmult_ed25519_noclamp(expect, rct::INV_EIGHT.bytes, tx.rct_signatures.outPk[i].mask.bytes), 0);
      EXPECT_EQ(0, std::memcmp(V[i].bytes, expect, 32)) << i;
      EXPECT_EQ(0, std::memcmp(back.rct_signatures.outPk[i].dest.bytes,
                               &std::get<txout_to_tagged_key>(tx.vout[i].target).key, 32));
    }
  }
}

TEST(rct_expand, proof_dimensions)
{
  transaction tx = make_tx(4, 1, 3, 2);
  tx.rct_signatures.p.bulletproofs = {bulletproof(7)};
  EXPECT_FALSE(expand_transaction_1(tx, false));
  tx.rct_signatures.p.bulletproofs = {bulletproof(8)};
  ASSERT_TRUE(expand_transaction_1(tx, false));
  EXPECT_EQ(tx.rct_signatures.p.bulletproofs[0].V.size(), 3u);
  tx.rct_signatures.p.bulletproofs = {bulletproof(8), bulletproof(8)};
  EXPECT_FALSE(expand_transaction_1(tx, false));
  tx.rct_signatures.p.bulletproofs = {bulletproof(5)};
  EXPECT_FALSE(expand_transaction_1(tx, false));

  transaction plus = make_tx(6, 1, 3, 2);
  plus.rct_signatures.p.bulletproofs_plus = {bulletproof_plus(7)};
  EXPECT_FALSE(expand_transaction_1(plus, false));
  EXPECT_TRUE(expand_transaction_1(plus, true));
  plus.rct_signatures.p.bulletproofs_plus.clear();
  EXPECT_FALSE(expand_transaction_1(plus, false));
  plus.rct_signatures.outPk.pop_back();
  EXPECT_FALSE(expand_transaction_1(plus, true));

  // A commitment that is not a point: the expansion throws, the parser reports false.
  transaction bad = make_tx(5, 1, 1, 2);
  bad.rct_signatures.outPk[0].mask = rct::Z;
  bad.rct_signatures.outPk[0].mask.bytes[0] = 2;
  EXPECT_THROW(expand_transaction_1(bad, false), std::runtime_error);
  transaction t;
  EXPECT_FALSE(parse_and_validate_tx_from_blob(tx_to_blob(bad), t));
  EXPECT_TRUE(parse_and_validate_tx_base_from_blob(tx_to_blob(bad), t));
}

// The parse for storage: the same transaction and refusals as the full parse, V left empty.
TEST(rct_expand, storage_parse_matches_the_full_parse_without_v)
{
  ASSERT_GE(sodium_init(), 0);
  for (std::uint8_t type : {4, 5, 6})
  {
    const transaction tx = make_tx(type, 1, 3, 2);
    const blobdata blob = tx_to_blob(tx);
    transaction full, stored;
    ASSERT_TRUE(parse_and_validate_tx_from_blob(blob, full));
    ASSERT_TRUE(parse_tx_from_blob_for_storage(blob, stored));
    EXPECT_EQ(tx_to_blob(stored), blob);
    EXPECT_EQ(get_transaction_hash(stored), get_transaction_hash(full));
    EXPECT_EQ(get_transaction_prunable_hash(stored), get_transaction_prunable_hash(full));
    EXPECT_EQ(stored.cached_blob_size, blob.size());
    for (std::size_t i = 0; i < 3; ++i)
      EXPECT_EQ(0, std::memcmp(stored.rct_signatures.outPk[i].dest.bytes, full.rct_signatures.outPk[i].dest.bytes, 32));
    const rct::keyV& V = type == 6 ? stored.rct_signatures.p.bulletproofs_plus[0].V : stored.rct_signatures.p.bulletproofs[0].V;
    EXPECT_TRUE(V.empty());
  }
  // Commitments of every first byte, y = 2^252 + first: each encoding is canonical (y < p,
  // sign bit clear) and none is of small order, so the one question left is whether it is
  // on the curve, which is all both parses judge. libsodium's addition decodes a point
  // without asking for the prime-order subgroup (its multiplication and validity check do
  // ask, and refuse the points with a torsion part, which the parses take): its verdict must
  // be each parse's. Where the point is in the subgroup, V must be libsodium's product by 1/8.
  unsigned char base[32], one[32] = {1};
  ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(base, one), 0);
  std::size_t refused = 0, with_torsion = 0, in_subgroup = 0;
  for (unsigned first = 0; first < 256; ++first)
  {
    transaction t = make_tx(6, 1, 2, 2);
    rct::key& commitment = t.rct_signatures.outPk[1].mask;
    commitment = rct::Z;
    commitment.bytes[0] = static_cast<unsigned char>(first);
    commitment.bytes[31] = 0x10;
    for (const char* small_order : crypto_test::TORSION)
      ASSERT_NE(hex_rct_encoding(std::string(reinterpret_cast<const char*>(commitment.bytes), 32)), small_order);
    unsigned char sum[32];
    const bool point = crypto_core_ed25519_add(sum, commitment.bytes, base) == 0;
    const bool prime_order = crypto_core_ed25519_is_valid_point(commitment.bytes) != 0;
    ASSERT_TRUE(point || !prime_order) << first;
    const blobdata blob = tx_to_blob(t);
    transaction full, stored;
    const bool full_ok = parse_and_validate_tx_from_blob(blob, full);
    EXPECT_EQ(full_ok, point) << first;
    EXPECT_EQ(parse_tx_from_blob_for_storage(blob, stored), point) << first;
    if (prime_order && full_ok)
    {
      unsigned char eighth[32];
      ASSERT_EQ(crypto_scalarmult_ed25519_noclamp(eighth, rct::INV_EIGHT.bytes, commitment.bytes), 0) << first;
      const rct::keyV& V = full.rct_signatures.p.bulletproofs_plus.at(0).V;
      ASSERT_EQ(V.size(), 2u);
      EXPECT_EQ(0, std::memcmp(V[1].bytes, eighth, 32)) << first;
    }
    refused += !point;
    with_torsion += point && !prime_order;
    in_subgroup += prime_order;
  }
  // Every outcome occurs, so no side passes by taking or refusing a whole class.
  EXPECT_GT(refused, 0u);
  EXPECT_GT(with_torsion, 0u);
  EXPECT_GT(in_subgroup, 0u);
  // The shape refusals are the full expansion's.
  transaction plus = make_tx(6, 1, 3, 2);
  plus.rct_signatures.p.bulletproofs_plus = {bulletproof_plus(7)};
  EXPECT_FALSE(expand_transaction_1_for_storage(plus));
  plus.rct_signatures.p.bulletproofs_plus.clear();
  EXPECT_FALSE(expand_transaction_1_for_storage(plus));
  transaction bp = make_tx(4, 1, 3, 2);
  bp.rct_signatures.p.bulletproofs = {bulletproof(5)};
  EXPECT_FALSE(expand_transaction_1_for_storage(bp));
  bp.rct_signatures.p.bulletproofs = {bulletproof(8)};
  EXPECT_TRUE(expand_transaction_1_for_storage(bp));
  EXPECT_TRUE(bp.rct_signatures.p.bulletproofs[0].V.empty());
}

TEST(rct_weight, clawback_with_real_proofs)
{
  struct row { std::uint8_t type; std::size_t out; std::uint64_t clawback; };
  const row rows[] = {{5, 4, 537}, {6, 4, 460}, {5, 16, 3968}, {6, 16, 3430}, {4, 2, 0}, {6, 1, 0}, {2, 5, 0}, {1, 3, 0}};
  for (const row& r : rows)
  {
    transaction tx = make_tx(r.type, 1, r.out, 2);
    const std::size_t size = tx_to_blob(tx).size();
    EXPECT_EQ(get_transaction_weight(tx), size + r.clawback) << int(r.type) << "/" << r.out;
  }
  // Two proofs of capacities 2 and 1 pad to 3 amounts.
  transaction t3 = make_tx(3, 1, 3, 2);
  t3.rct_signatures.p.bulletproofs = {bulletproof(7), bulletproof(6)};
  EXPECT_EQ(get_transaction_weight(t3), tx_to_blob(t3).size() + 243);

  // Pruned type 5, two inputs of ring 16, two outputs.
  const transaction full = make_tx(5, 2, 2, 16);
  transaction pruned;
  ASSERT_TRUE(parse_and_validate_tx_base_from_blob(tx_to_blob(full), pruned));
  const std::size_t pruned_blob = tx_to_blob(pruned).size();
  EXPECT_EQ(pruned_blob, full.unprunable_size.load());
  EXPECT_EQ(get_pruned_transaction_weight(pruned), pruned_blob + 1 + (32 * (9 + 14) + 2) + 2 * 18 * 32 + 64 + 0);
}
