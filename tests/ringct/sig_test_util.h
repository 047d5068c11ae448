// Helpers of the signature suites: random keys from libsodium, hex, the Python checker
// of challenge chains, and the transaction encoding round trip that every signature
// made in a test goes through before it is verified.
#pragma once

#include <sodium.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "ringct/rctOps.h"
#include "ringct/rct_encoding.h"
#include "serialization/binary_archive.h"
#include "sodium_points.h"
#include "test_paths.h"

namespace sig_test {

inline std::string hex(const rct::key& k)
{
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (unsigned char b : k.bytes)
  {
    s.push_back(digits[b >> 4]);
    s.push_back(digits[b & 15]);
  }
  return s;
}

using sodium_points::base_mul;
using sodium_points::random_scalar;

inline rct::key random_point() { return base_mul(random_scalar()); }

inline rct::key point_add(const rct::key& a, const rct::key& b)
{
  rct::key out;
  if (crypto_core_ed25519_add(out.bytes, a.bytes, b.bytes) != 0)
    throw std::runtime_error("not a point");
  return out;
}

inline rct::key point_sub(const rct::key& a, const rct::key& b)
{
  rct::key out;
  if (crypto_core_ed25519_sub(out.bytes, a.bytes, b.bytes) != 0)
    throw std::runtime_error("not a point");
  return out;
}

inline rct::key scalar_add(const rct::key& a, const rct::key& b)
{
  rct::key out;
  crypto_core_ed25519_scalar_add(out.bytes, a.bytes, b.bytes);
  return out;
}

// The key image x·Hp(P) through the crypto layer's own form.
inline rct::key key_image(const rct::key& pub, const rct::key& sec)
{
  crypto::public_key p;
  crypto::secret_key s;
  std::memcpy(&p, pub.bytes, 32);
  std::memcpy(static_cast<crypto::ec_scalar*>(&s), sec.bytes, 32);
  crypto::key_image ki;
  crypto::generate_key_image(p, s, ki);
  rct::key out;
  std::memcpy(out.bytes, &ki, 32);
  return out;
}

// A 32-byte string that decodes to no point: y = 2 has no x on the curve.
inline rct::key non_point()
{
  rct::key k{};
  k.bytes[0] = 2;
  return k;
}

// The group order l: the smallest unreduced scalar.
inline rct::key group_order()
{
  static const unsigned char l[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                      0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                      0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  rct::key k;
  std::memcpy(k.bytes, l, 32);
  return k;
}

// Runs the Python checker of challenge chains on the given words; true for "ok".
inline bool python_check(const std::string& words)
{
  char input_path[] = "/tmp/rct_sig_check_XXXXXX";
  const int fd = mkstemp(input_path);
  if (fd < 0)
    throw std::runtime_error("mkstemp failed");
  FILE* f = fdopen(fd, "w");
  std::fputs(words.c_str(), f);
  std::fclose(f);
  const std::string cmd = std::string(TAVREL_PYTHON) + " " + test_paths::source("/src/ringct/tools/ring_signature_check.py < ") + input_path;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p)
    throw std::runtime_error("popen failed");
  std::string out;
  char buf[256];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0)
    out.append(buf, n);
  const int rc = pclose(p);
  ::unlink(input_path);
  if (rc != 0)
    throw std::runtime_error("checker failed: " + out);
  return out == "ok\n";
}

// Writes the prunable part in the transaction form and reads it back.
inline rct::rctSigPrunable prunable_round_trip(const rct::rctSigPrunable& in, std::uint8_t type, std::uint64_t inputs,
                                               std::uint64_t outputs, std::uint64_t mixin)
{
  std::ostringstream ss;
  binary_archive<true> w(ss);
  if (!const_cast<rct::rctSigPrunable&>(in).serialize_rctsig_prunable(w, type, inputs, outputs, mixin))
    throw std::runtime_error("prunable part did not encode");
  const std::string blob = ss.str();
  binary_archive<false> r(blob);
  rct::rctSigPrunable out;
  if (!out.serialize_rctsig_prunable(r, type, inputs, outputs, mixin) || r.bytes_left() != 0)
    throw std::runtime_error("prunable part did not read back");
  return out;
}

// One CLSAG of a one-input signature through the encoding; I comes from the input.
inline rct::clsag clsag_round_trip(const rct::clsag& sig, const rct::key& Co, const rct::key& image)
{
  rct::rctSigPrunable p;
  p.CLSAGs.push_back(sig);
  p.pseudoOuts.push_back(Co);
  rct::rctSigPrunable back = prunable_round_trip(p, rct::rct_type::clsag, 1, 0, sig.s.size() - 1);
  rct::clsag out = back.CLSAGs.at(0);
  out.I = image;
  return out;
}

// A simple-form MLSAG (two rows) through the type-2 encoding; key images from the input.
inline rct::mgSig mlsag_simple_round_trip(const rct::mgSig& sig, const rct::keyV& images)
{
  rct::rctSigPrunable p;
  p.MGs.push_back(sig);
  rct::rctSigPrunable back = prunable_round_trip(p, rct::rct_type::simple, 1, 0, sig.ss.size() - 1);
  rct::mgSig out = back.MGs.at(0);
  out.keyImages = images;
  return out;
}

// Any MLSAG through the record form, which carries every shape.
inline rct::mgSig mlsag_record_round_trip(const rct::mgSig& sig, const rct::keyV& images)
{
  std::ostringstream ss;
  binary_archive<true> w(ss);
  if (!rct::do_serialize(w, const_cast<rct::mgSig&>(sig)))
    throw std::runtime_error("MLSAG did not encode");
  const std::string blob = ss.str();
  binary_archive<false> r(blob);
  rct::mgSig out;
  if (!rct::do_serialize(r, out) || !r.good() || r.bytes_left() != 0)
    throw std::runtime_error("MLSAG did not read back");
  out.keyImages = images;
  return out;
}

inline std::string clsag_words(const rct::key& msg, const rct::clsag& s, const rct::ctkeyV& ring, const rct::key& Co)
{
  std::string w = "clsag " + std::to_string(ring.size()) + " " + hex(msg) + " " + hex(Co) + " " + hex(s.I) + " " +
                  hex(s.D) + " " + hex(s.c1);
  for (const auto& m : ring)
    w += " " + hex(m.dest) + " " + hex(m.mask);
  for (const auto& x : s.s)
    w += " " + hex(x);
  return w + "\n";
}

inline std::string mlsag_words(const rct::key& msg, const rct::keyM& pk, const rct::mgSig& s, std::size_t ds)
{
  std::string w = "mlsag " + std::to_string(pk.size()) + " " + std::to_string(pk[0].size()) + " " +
                  std::to_string(ds) + " " + hex(msg);
  for (const auto& col : pk)
    for (const auto& k : col)
      w += " " + hex(k);
  for (const auto& col : s.ss)
    for (const auto& k : col)
      w += " " + hex(k);
  w += " " + hex(s.cc);
  for (const auto& k : s.keyImages)
    w += " " + hex(k);
  return w + "\n";
}

} // namespace sig_test
