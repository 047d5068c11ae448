// CLSAG: signing at every position, the independent chain check in Python, the device's
// call sequence, tampering and the verifier's refusals.
#include <gtest/gtest.h>

#include "freed_memory_check.h"
#include "log_capture.h"
#include "recording_device.hpp"
#include "ringct/rctSigs.h"
#include "sig_test_util.h"

using namespace sig_test;

namespace {

struct signed_input
{
  rct::key message;
  rct::ctkeyV ring;
  rct::key Co;
  rct::key image;
  rct::clsag sig; // as read back from the encoding
};

// A ring of n random members with the real one at l; the pseudo output hides the same
// amount under another mask.
signed_input sign_one(std::size_t n, unsigned l, hw::device& dev, bool honest_device = true)
{
  signed_input in;
  in.message = random_scalar();
  in.ring.resize(n);
  for (auto& m : in.ring)
    m = {random_point(), random_point()};
  rct::ctkey sk{random_scalar(), random_scalar()};
  in.ring[l].dest = base_mul(sk.dest);
  in.ring[l].mask = rct::commit(1234567, sk.mask);
  const rct::key a = random_scalar();
  in.Co = rct::commit(1234567, a);
  in.image = key_image(in.ring[l].dest, sk.dest);
  const rct::clsag made = rct::proveRctCLSAGSimple(in.message, in.ring, sk, a, in.Co, l, dev);
  if (honest_device)
  {
    EXPECT_EQ(hex(made.I), hex(in.image));
  }
  in.sig = clsag_round_trip(made, in.Co, in.image);
  return in;
}

} // namespace

TEST(ringct_clsag, signs_and_verifies_at_every_position)
{
  ASSERT_GE(sodium_init(), 0);
  device_test::recording_device dev;
  for (std::size_t n : {1u, 2u, 11u, 16u})
  {
    for (unsigned l = 0; l < n; ++l)
    {
      const signed_input in = sign_one(n, l, dev);
      ASSERT_EQ(in.sig.s.size(), n);
      EXPECT_TRUE(rct::verRctCLSAGSimple(in.message, in.sig, in.ring, in.Co)) << n << " at " << l;
      // The Python model recomputes the chain from the published values only.
      EXPECT_TRUE(python_check(clsag_words(in.message, in.sig, in.ring, in.Co))) << n << " at " << l;
    }
  }
}

TEST(ringct_clsag, python_checker_rejects_a_changed_signature)
{
  device_test::recording_device dev;
  signed_input in = sign_one(3, 1, dev);
  in.sig.s[2] = random_scalar();
  EXPECT_FALSE(python_check(clsag_words(in.message, in.sig, in.ring, in.Co)));
}

TEST(ringct_clsag, device_sees_prepare_one_hash_per_member_and_sign)
{
  for (std::size_t n : {1u, 4u, 11u})
  {
    device_test::recording_device dev;
    sign_one(n, static_cast<unsigned>(n / 2), dev);
    std::vector<std::string> expect{"clsag_prepare"};
    for (std::size_t i = 0; i < n; ++i)
      expect.push_back("clsag_hash");
    expect.push_back("clsag_sign");
    EXPECT_EQ(dev.sequence(), expect) << n;
  }
}

namespace {

// Hands out a key image other than the real one.
class wrong_image_device : public device_test::recording_device
{
public:
  bool clsag_prepare(const rct::key& p, const rct::key& z, rct::key& I, rct::key& D, const rct::key& H,
                     rct::key& a, rct::key& aG, rct::key& aH) override
  {
    const bool ok = recording_device::clsag_prepare(p, z, I, D, H, a, aG, aH);
    I = point_add(I, base_mul(random_scalar()));
    return ok;
  }
};

class failing_sign_device : public device_test::recording_device
{
public:
  bool clsag_sign(const rct::key&, const rct::key&, const rct::key&, const rct::key&, const rct::key&,
                  const rct::key&, rct::key&) override
  {
    throw std::runtime_error("device unplugged");
  }
};

} // namespace

TEST(ringct_clsag, a_device_with_a_wrong_key_image_makes_a_failing_signature)
{
  wrong_image_device dev;
  const signed_input in = sign_one(5, 2, dev, false); // read back with the input's true image
  EXPECT_FALSE(rct::verRctCLSAGSimple(in.message, in.sig, in.ring, in.Co));
}

TEST(ringct_clsag, device_exceptions_pass_through)
{
  failing_sign_device dev;
  try
  {
    sign_one(3, 0, dev);
    FAIL() << "no exception";
  }
  catch (const std::runtime_error& e)
  {
    EXPECT_STREQ(e.what(), "device unplugged");
  }
}

TEST(ringct_clsag, any_changed_input_fails_verification)
{
  device_test::recording_device dev;
  const signed_input base = sign_one(4, 1, dev);
  ASSERT_TRUE(rct::verRctCLSAGSimple(base.message, base.sig, base.ring, base.Co));
  struct change
  {
    const char* what;
    void (*apply)(signed_input&);
  };
  const change changes[] = {
    {"s[0]", [](signed_input& x) { x.sig.s[0] = random_scalar(); }},
    {"s[1] (the real one)", [](signed_input& x) { x.sig.s[1] = random_scalar(); }},
    {"s[3]", [](signed_input& x) { x.sig.s[3] = random_scalar(); }},
    {"c1", [](signed_input& x) { x.sig.c1 = random_scalar(); }},
    {"I", [](signed_input& x) { x.sig.I = random_point(); }},
    {"D", [](signed_input& x) { x.sig.D = random_point(); }},
    {"ring key", [](signed_input& x) { x.ring[2].dest = random_point(); }},
    {"real ring key", [](signed_input& x) { x.ring[1].dest = random_point(); }},
    {"ring commitment", [](signed_input& x) { x.ring[0].mask = random_point(); }},
    {"Co", [](signed_input& x) { x.Co = random_point(); }},
    {"message", [](signed_input& x) { x.message = random_scalar(); }},
  };
  for (const change& c : changes)
  {
    signed_input x = base;
    c.apply(x);
    EXPECT_FALSE(rct::verRctCLSAGSimple(x.message, x.sig, x.ring, x.Co)) << c.what;
  }
}

TEST(ringct_clsag, verifier_refusals_name_the_failed_test)
{
  device_test::recording_device dev;
  const signed_input base = sign_one(3, 2, dev);
  struct refusal
  {
    const char* text;
    void (*apply)(signed_input&);
  };
  const refusal refusals[] = {
    // D = (0, -1), of order 2: 8·D is the identity.
    {"Bad auxiliary key image!", [](signed_input& x) {
       rct::key o{};
       o.bytes[0] = 0xec;
       std::memset(o.bytes + 1, 0xff, 30);
       o.bytes[31] = 0x7f;
       x.sig.D = o;
     }},
    {"Bad key image!", [](signed_input& x) { x.sig.I = rct::I; }},
    {"Bad signature scalar!", [](signed_input& x) { x.sig.s[1] = group_order(); }},
    {"Bad signature commitment!", [](signed_input& x) { x.sig.c1 = group_order(); }},
    {"Signature scalar vector is the wrong size!", [](signed_input& x) { x.sig.s.pop_back(); }},
    {"point conv failed", [](signed_input& x) { x.Co = non_point(); }},
    {"point conv failed", [](signed_input& x) { x.ring[1].mask = non_point(); }},
    {"Empty pubs", [](signed_input& x) { x.ring.clear(); }},
  };
  for (const refusal& r : refusals)
  {
    signed_input x = base;
    r.apply(x);
    log_capture cap("ringct:ERROR");
    EXPECT_FALSE(rct::verRctCLSAGSimple(x.message, x.sig, x.ring, x.Co)) << r.text;
    EXPECT_EQ(cap.count(std::string("ringct|ERROR|") + r.text), 1u) << r.text;
  }
  // A member key that is no point ends in the caught exception, still false.
  signed_input x = base;
  x.ring[0].dest = non_point();
  EXPECT_FALSE(rct::verRctCLSAGSimple(x.message, x.sig, x.ring, x.Co));
}

TEST(ringct_clsag, signer_refusals)
{
  device_test::recording_device dev;
  const rct::keyV P{random_point(), random_point()};
  const rct::keyV C{random_point(), random_point()};
  const rct::keyV C1{random_point()};
  const rct::key k = random_scalar();
  struct refusal
  {
    const char* text;
    std::function<void()> call;
  };
  const refusal refusals[] = {
    {"Signing and commitment key vector sizes must match!",
     [&] { rct::CLSAG_Gen(k, P, k, C1, k, C, k, 0, dev); }},
    {"Signing and commitment key vector sizes must match!",
     [&] { rct::CLSAG_Gen(k, P, k, C, k, C1, k, 0, dev); }},
    {"Signing index out of range!", [&] { rct::CLSAG_Gen(k, P, k, C, k, C, k, 2, dev); }},
    {"Signing index out of range!", [&] { rct::CLSAG_Gen(k, {}, k, {}, k, {}, k, 0, dev); }},
    {"Empty pubs", [&] { rct::proveRctCLSAGSimple(k, {}, {k, k}, k, random_point(), 0, dev); }},
  };
  for (const refusal& r : refusals)
  {
    log_capture cap("ringct:ERROR");
    try
    {
      r.call();
      ADD_FAILURE() << "no exception: " << r.text;
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_STREQ(e.what(), r.text);
    }
    EXPECT_EQ(cap.count(std::string("ringct|ERROR|") + r.text), 1u) << r.text;
  }
  EXPECT_EQ(dev.total(), 0u);
}

TEST(ringct_clsag, default_device_form_signs_too)
{
  const rct::key msg = random_scalar();
  rct::keyV P{random_point(), random_point(), random_point()};
  rct::keyV Cn{random_point(), random_point(), random_point()};
  const rct::key p = random_scalar(), z = random_scalar(), a = random_scalar();
  P[1] = base_mul(p);
  const rct::key Co = rct::commit(5, a);
  Cn[1] = point_add(Co, base_mul(z)); // Cd[1] = z·G
  rct::keyV Cd;
  for (const auto& c : Cn)
    Cd.push_back(point_sub(c, Co));
  const rct::clsag sig = rct::CLSAG_Gen(msg, P, p, Cd, z, Cn, Co, 1);
  rct::ctkeyV ring;
  for (std::size_t i = 0; i < P.size(); ++i)
    ring.push_back({P[i], Cn[i]});
  const rct::clsag back = clsag_round_trip(sig, Co, key_image(P[1], p));
  EXPECT_TRUE(rct::verRctCLSAGSimple(msg, back, ring, Co));
}

namespace {

// Hands out a nonce the test knows ahead, then fails where the last response is made.
class fixed_nonce_failing_device : public device_test::recording_device
{
public:
  static rct::key nonce()
  {
    rct::key k;
    for (int i = 0; i < 32; ++i)
      k.bytes[i] = static_cast<unsigned char>(0x30 + i);
    k.bytes[31] = 0x05;
    return k;
  }
  bool clsag_prepare(const rct::key& p, const rct::key& z, rct::key& I, rct::key& D, const rct::key& H,
                     rct::key& a, rct::key& aG, rct::key& aH) override
  {
    recording_device::clsag_prepare(p, z, I, D, H, a, aG, aH);
    a = nonce();
    aG = base_mul(a);
    aH = rct::scalarmultKey(H, a);
    return true;
  }
  bool clsag_sign(const rct::key&, const rct::key&, const rct::key&, const rct::key&, const rct::key&,
                  const rct::key&, rct::key&) override
  {
    throw std::runtime_error("device unplugged");
  }
};

} // namespace

TEST(ringct_clsag, nonce_and_secrets_are_wiped_when_the_device_fails)
{
  rct::ctkeyV ring(4);
  for (auto& m : ring)
    m = {random_point(), random_point()};
  const rct::ctkey sk{random_scalar(), random_scalar()};
  ring[1] = {base_mul(sk.dest), rct::commit(9, sk.mask)};
  const rct::key a = random_scalar();
  const rct::key Co = rct::commit(9, a);
  rct::key z;
  sc_sub(z.bytes, sk.mask.bytes, a.bytes);
  const rct::key nonce = fixed_nonce_failing_device::nonce();
  auto bytes = [](const rct::key& k) { return std::string(reinterpret_cast<const char*>(k.bytes), 32); };
  const std::vector<std::string> needles{bytes(nonce), bytes(z)};
  fixed_nonce_failing_device dev;
  std::string error;
  const auto r = freed_memory_check::during(needles, [&] {
    try
    {
      rct::proveRctCLSAGSimple(random_scalar(), ring, sk, a, Co, 1, dev);
    }
    catch (const std::runtime_error& e)
    {
      error = e.what();
    }
  });
  EXPECT_EQ(error, "device unplugged");
  EXPECT_GT(r.freed, 0);
  EXPECT_EQ(r.holding, 0);
}
