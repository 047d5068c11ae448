// The message every ring signature signs: Keccak over the caller's message, the encoded
// base and the range-proof elements, recomputed with Cryptodome; which fields enter it.
#include <gtest/gtest.h>

#include "log_capture.h"
#include "recording_device.hpp"
#include "ringct/rctSigs.h"
#include "sig_test_util.h"

using namespace sig_test;

namespace {

rct::Bulletproof random_bulletproof()
{
  rct::Bulletproof p;
  p.V = {random_point()};
  for (rct::key* k : {&p.A, &p.S, &p.T1, &p.T2, &p.taux, &p.mu, &p.a, &p.b, &p.t})
    *k = random_scalar();
  for (int i = 0; i < 7; ++i)
  {
    p.L.push_back(random_point());
    p.R.push_back(random_point());
  }
  return p;
}

rct::BulletproofPlus random_bulletproof_plus()
{
  rct::BulletproofPlus p;
  p.V = {random_point()};
  for (rct::key* k : {&p.A, &p.A1, &p.B, &p.r1, &p.s1, &p.d1})
    *k = random_scalar();
  for (int i = 0; i < 7; ++i)
  {
    p.L.push_back(random_point());
    p.R.push_back(random_point());
  }
  return p;
}

rct::rangeSig random_range_sig()
{
  rct::rangeSig r;
  for (int i = 0; i < 64; ++i)
  {
    r.asig.responses0[i] = random_scalar();
    r.asig.responses1[i] = random_scalar();
    r.Ci[i] = random_point();
  }
  r.asig.challenge = random_scalar();
  return r;
}

// Two inputs, one output, of the given type, with range proofs of the right family.
rct::rctSig random_signature(std::uint8_t type)
{
  rct::rctSig rv;
  rv.type = type;
  rv.message = random_scalar();
  rv.txnFee = 123456789;
  const std::size_t inputs = type == rct::rct_type::full ? 1 : 2;
  if (type == rct::rct_type::full)
    rv.mixRing.assign(3, rct::ctkeyV(inputs, {random_point(), random_point()}));
  else
    rv.mixRing.assign(inputs, rct::ctkeyV(3, {random_point(), random_point()}));
  if (type == rct::rct_type::simple)
    rv.pseudoOuts = {random_point(), random_point()};
  rv.ecdhInfo = {{random_scalar(), random_scalar()}};
  rv.outPk = {{random_point(), random_point()}};
  if (rct::is_rct_borromean(type))
    rv.p.rangeSigs = {random_range_sig()};
  else if (type == rct::rct_type::bulletproof_plus)
    rv.p.bulletproofs_plus = {random_bulletproof_plus()};
  else
    rv.p.bulletproofs = {random_bulletproof()};
  rv.p.pseudoOuts = {random_point(), random_point()};
  rv.p.MGs = {rct::mgSig{{{random_scalar()}}, random_scalar(), {}}};
  rv.p.CLSAGs = {rct::clsag{{random_scalar()}, random_scalar(), random_point(), random_point()}};
  return rv;
}

std::string hex_bytes(const std::string& s)
{
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s)
  {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// The range-proof elements in the order the message binds them.
std::string proof_element_hex(const rct::rctSig& rv)
{
  std::string out;
  auto put = [&](const rct::key& k) { out += hex(k); };
  for (const auto& p : rv.p.bulletproofs)
  {
    for (const rct::key* k : {&p.A, &p.S, &p.T1, &p.T2, &p.taux, &p.mu})
      put(*k);
    for (const auto& k : p.L)
      put(k);
    for (const auto& k : p.R)
      put(k);
    put(p.a), put(p.b), put(p.t);
  }
  for (const auto& p : rv.p.bulletproofs_plus)
  {
    for (const rct::key* k : {&p.A, &p.A1, &p.B, &p.r1, &p.s1, &p.d1})
      put(*k);
    for (const auto& k : p.L)
      put(k);
    for (const auto& k : p.R)
      put(k);
  }
  for (const auto& r : rv.p.rangeSigs)
  {
    for (const auto& k : r.asig.responses0)
      put(k);
    for (const auto& k : r.asig.responses1)
      put(k);
    put(r.asig.challenge);
    for (const auto& k : r.Ci)
      put(k);
  }
  return out;
}

std::string base_bytes(const rct::rctSig& rv)
{
  const std::size_t inputs = rct::is_rct_simple(rv.type) ? rv.mixRing.size() : rv.mixRing[0].size();
  std::ostringstream ss;
  binary_archive<true> ar(ss);
  EXPECT_TRUE(const_cast<rct::rctSig&>(rv).serialize_rctsig_base(ar, inputs, rv.ecdhInfo.size()));
  return ss.str();
}

std::string keccak_model(const rct::rctSig& rv)
{
  char path[] = "/tmp/rct_msg_XXXXXX";
  const int fd = mkstemp(path);
  FILE* f = fdopen(fd, "w");
  std::fprintf(f, "%s\n%s\n%s\n", hex(rv.message).c_str(), hex_bytes(base_bytes(rv)).c_str(),
               proof_element_hex(rv).c_str());
  std::fclose(f);
  const std::string cmd = std::string(TAVREL_PYTHON) + " -c '"
                          "import sys\n"
                          "from Cryptodome.Hash import keccak\n"
                          "k = lambda b: keccak.new(digest_bits=256, data=b).digest()\n"
                          "lines = (sys.stdin.read().split(\"\\n\") + [\"\"] * 3)[:3]\n"
                          "m, base, proofs = (bytes.fromhex(x) for x in lines)\n"
                          "print(k(m + k(base) + k(proofs)).hex())' < " +
                          path;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[128] = {0};
  const std::size_t n = std::fread(buf, 1, sizeof(buf) - 1, p);
  pclose(p);
  ::unlink(path);
  std::string out(buf, n);
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

} // namespace

TEST(ringct_message, equals_the_keccak_model_for_every_type)
{
  ASSERT_GE(sodium_init(), 0);
  for (std::uint8_t type = rct::rct_type::full; type <= rct::rct_type::bulletproof_plus; ++type)
  {
    const rct::rctSig rv = random_signature(type);
    device_test::recording_device dev;
    EXPECT_EQ(hex(rct::get_pre_mlsag_hash(rv, dev)), keccak_model(rv)) << int(type);
    EXPECT_EQ(dev.sequence(), std::vector<std::string>{"mlsag_prehash"});
  }
  // No range proofs at all: the third hash is that of zero bytes.
  rct::rctSig rv = random_signature(rct::rct_type::clsag);
  rv.p.bulletproofs.clear();
  device_test::recording_device dev;
  EXPECT_EQ(hex(rct::get_pre_mlsag_hash(rv, dev)), keccak_model(rv));
}

TEST(ringct_message, fields_that_enter_and_fields_that_do_not)
{
  struct field
  {
    const char* what;
    std::uint8_t type;
    bool changes;
    void (*apply)(rct::rctSig&);
  };
  const field fields[] = {
    {"fee", rct::rct_type::clsag, true, [](rct::rctSig& r) { r.txnFee += 1; }},
    {"compact amount byte 0", rct::rct_type::clsag, true, [](rct::rctSig& r) { r.ecdhInfo[0].amount.bytes[0] ^= 1; }},
    {"full amount byte 31", rct::rct_type::simple, true, [](rct::rctSig& r) { r.ecdhInfo[0].amount.bytes[31] ^= 1; }},
    {"full mask", rct::rct_type::bulletproof, true, [](rct::rctSig& r) { r.ecdhInfo[0].mask.bytes[5] ^= 1; }},
    {"output commitment", rct::rct_type::bulletproof_plus, true, [](rct::rctSig& r) { r.outPk[0].mask = random_point(); }},
    {"type 2 pseudo output", rct::rct_type::simple, true, [](rct::rctSig& r) { r.pseudoOuts[1] = random_point(); }},
    {"message", rct::rct_type::full, true, [](rct::rctSig& r) { r.message = random_scalar(); }},
    {"bulletproof taux", rct::rct_type::bulletproof2, true, [](rct::rctSig& r) { r.p.bulletproofs[0].taux = random_scalar(); }},
    {"bulletproof R", rct::rct_type::clsag, true, [](rct::rctSig& r) { r.p.bulletproofs[0].R[6] = random_point(); }},
    {"bulletproof t", rct::rct_type::bulletproof, true, [](rct::rctSig& r) { r.p.bulletproofs[0].t = random_scalar(); }},
    {"bulletproof+ d1", rct::rct_type::bulletproof_plus, true, [](rct::rctSig& r) { r.p.bulletproofs_plus[0].d1 = random_scalar(); }},
    {"bulletproof+ L", rct::rct_type::bulletproof_plus, true, [](rct::rctSig& r) { r.p.bulletproofs_plus[0].L[0] = random_point(); }},
    {"borromean challenge", rct::rct_type::full, true, [](rct::rctSig& r) { r.p.rangeSigs[0].asig.challenge = random_scalar(); }},
    {"borromean Ci", rct::rct_type::simple, true, [](rct::rctSig& r) { r.p.rangeSigs[0].Ci[63] = random_point(); }},
    {"bulletproof V", rct::rct_type::clsag, false, [](rct::rctSig& r) { r.p.bulletproofs[0].V[0] = random_point(); }},
    {"bulletproof+ V", rct::rct_type::bulletproof_plus, false, [](rct::rctSig& r) { r.p.bulletproofs_plus[0].V[0] = random_point(); }},
    {"compact mask", rct::rct_type::bulletproof2, false, [](rct::rctSig& r) { r.ecdhInfo[0].mask = random_scalar(); }},
    {"compact amount byte 8", rct::rct_type::clsag, false, [](rct::rctSig& r) { r.ecdhInfo[0].amount.bytes[8] ^= 1; }},
    {"compact amount byte 31", rct::rct_type::bulletproof_plus, false, [](rct::rctSig& r) { r.ecdhInfo[0].amount.bytes[31] ^= 1; }},
    {"pruned pseudo outputs", rct::rct_type::clsag, false, [](rct::rctSig& r) { r.p.pseudoOuts[0] = random_point(); }},
    {"CLSAGs", rct::rct_type::clsag, false, [](rct::rctSig& r) { r.p.CLSAGs[0].c1 = random_scalar(); }},
    {"MGs", rct::rct_type::simple, false, [](rct::rctSig& r) { r.p.MGs[0].cc = random_scalar(); }},
    {"ring members", rct::rct_type::bulletproof, false, [](rct::rctSig& r) { r.mixRing[0][0].dest = random_point(); }},
    {"output keys", rct::rct_type::clsag, false, [](rct::rctSig& r) { r.outPk[0].dest = random_point(); }},
  };
  device_test::recording_device dev;
  for (const field& f : fields)
  {
    const rct::rctSig base = random_signature(f.type);
    rct::rctSig changed = base;
    f.apply(changed);
    const bool differs = rct::get_pre_mlsag_hash(base, dev) != rct::get_pre_mlsag_hash(changed, dev);
    EXPECT_EQ(differs, f.changes) << f.what;
  }
}

TEST(ringct_message, refusals)
{
  device_test::recording_device dev;
  struct refusal
  {
    const char* text;
    void (*apply)(rct::rctSig&);
  };
  const refusal refusals[] = {
    {"Empty mixRing", [](rct::rctSig& r) { r.mixRing.clear(); }},
    {"Empty mixRing", [](rct::rctSig& r) { r.mixRing.clear(); r.type = 9; }},
    {"Failed to serialize rctSigBase", [](rct::rctSig& r) { r.pseudoOuts.pop_back(); }},
    {"Failed to serialize rctSigBase", [](rct::rctSig& r) { r.pseudoOuts.push_back(random_point()); }},
    {"Failed to serialize rctSigBase", [](rct::rctSig& r) { r.type = 7; }},
    {"Failed to serialize rctSigBase", [](rct::rctSig& r) { r.outPk.push_back(r.outPk[0]); }},
  };
  for (const refusal& r : refusals)
  {
    rct::rctSig rv = random_signature(rct::rct_type::simple);
    r.apply(rv);
    log_capture cap("ringct:ERROR");
    try
    {
      rct::get_pre_mlsag_hash(rv, dev);
      ADD_FAILURE() << "no exception: " << r.text;
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_STREQ(e.what(), r.text);
    }
    EXPECT_EQ(cap.count(std::string("ringct|ERROR|") + r.text), 1u) << r.text;
  }
  EXPECT_EQ(dev.calls("mlsag_prehash"), 0u);
}
