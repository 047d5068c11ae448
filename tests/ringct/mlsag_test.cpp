// MLSAG: every shape, the Python chain check, the device's call sequence, tampering,
// refusals, the full and simple wrappers, and the nonces wiped when the device fails.
#include <gtest/gtest.h>

#include "freed_memory_check.h"
#include "log_capture.h"
#include "recording_device.hpp"
#include "ringct/rctSigs.h"
#include "sig_test_util.h"

using namespace sig_test;

namespace {

struct matrix
{
  rct::key message;
  rct::keyM pk;
  rct::keyV xx;
  rct::keyV images;
};

matrix random_matrix(std::size_t cols, std::size_t rows, std::size_t ds, unsigned index)
{
  matrix m;
  m.message = random_scalar();
  m.pk.assign(cols, rct::keyV(rows));
  for (auto& col : m.pk)
    for (auto& k : col)
      k = random_point();
  for (std::size_t j = 0; j < rows; ++j)
  {
    m.xx.push_back(random_scalar());
    m.pk[index][j] = base_mul(m.xx[j]);
    if (j < ds)
      m.images.push_back(key_image(m.pk[index][j], m.xx[j]));
  }
  return m;
}

} // namespace

TEST(ringct_mlsag, every_shape_signs_and_verifies)
{
  ASSERT_GE(sodium_init(), 0);
  for (std::size_t cols : {2u, 3u, 16u})
    for (std::size_t rows = 1; rows <= 4; ++rows)
      for (std::size_t ds = 0; ds <= rows; ++ds)
        for (unsigned index : {0u, static_cast<unsigned>(cols - 1)})
        {
          const matrix m = random_matrix(cols, rows, ds, index);
          device_test::recording_device dev;
          const rct::mgSig made = rct::MLSAG_Gen(m.message, m.pk, m.xx, index, ds, dev);
          ASSERT_EQ(made.keyImages.size(), ds);
          for (std::size_t j = 0; j < ds; ++j)
            EXPECT_EQ(hex(made.keyImages[j]), hex(m.images[j]));
          const rct::mgSig sig = mlsag_record_round_trip(made, m.images);
          EXPECT_TRUE(rct::MLSAG_Ver(m.message, m.pk, sig, ds)) << cols << "x" << rows << " ds " << ds;

          std::vector<std::string> expect(ds, "mlsag_prepare");
          expect.insert(expect.end(), cols, "mlsag_hash");
          expect.push_back("mlsag_sign");
          EXPECT_EQ(dev.sequence(), expect);
          EXPECT_EQ(dev.calls("mlsag_prepare_nonce"), 0u);
        }
}

TEST(ringct_mlsag, python_checker_closes_the_chain)
{
  // Shapes that cover dsRows 0, partial and full, and both ends of the ring.
  struct shape
  {
    std::size_t cols, rows, ds;
    unsigned index;
  } shapes[] = {{2, 1, 0, 0}, {2, 2, 1, 1}, {5, 3, 2, 4}, {16, 2, 1, 0}, {4, 4, 4, 2}};
  for (const shape& s : shapes)
  {
    const matrix m = random_matrix(s.cols, s.rows, s.ds, s.index);
    device_test::recording_device dev;
    rct::mgSig sig = mlsag_record_round_trip(rct::MLSAG_Gen(m.message, m.pk, m.xx, s.index, s.ds, dev), m.images);
    EXPECT_TRUE(python_check(mlsag_words(m.message, m.pk, sig, s.ds))) << s.cols << "x" << s.rows;
    sig.ss[0][0] = random_scalar();
    EXPECT_FALSE(python_check(mlsag_words(m.message, m.pk, sig, s.ds))) << s.cols << "x" << s.rows;
  }
}

TEST(ringct_mlsag, any_replaced_value_fails_without_a_message)
{
  const matrix m = random_matrix(3, 2, 1, 1);
  device_test::recording_device dev;
  const rct::mgSig base = mlsag_record_round_trip(rct::MLSAG_Gen(m.message, m.pk, m.xx, 1, 1, dev), m.images);
  ASSERT_TRUE(rct::MLSAG_Ver(m.message, m.pk, base, 1));
  struct change
  {
    const char* what;
    void (*apply)(matrix&, rct::mgSig&);
  };
  const change changes[] = {
    {"linkable key", [](matrix& x, rct::mgSig&) { x.pk[0][0] = random_point(); }},
    {"signer's key", [](matrix& x, rct::mgSig&) { x.pk[1][1] = random_point(); }},
    {"plain row key", [](matrix& x, rct::mgSig&) { x.pk[2][1] = random_point(); }},
    {"message", [](matrix& x, rct::mgSig&) { x.message = random_scalar(); }},
    {"response", [](matrix&, rct::mgSig& s) { s.ss[2][0] = random_scalar(); }},
    {"signer's response", [](matrix&, rct::mgSig& s) { s.ss[1][1] = random_scalar(); }},
    {"cc", [](matrix&, rct::mgSig& s) { s.cc = random_scalar(); }},
    {"key image", [](matrix&, rct::mgSig& s) { s.keyImages[0] = random_point(); }},
  };
  for (const change& c : changes)
  {
    matrix x = m;
    rct::mgSig s = base;
    c.apply(x, s);
    log_capture cap("*:WARNING");
    EXPECT_FALSE(rct::MLSAG_Ver(x.message, x.pk, s, 1)) << c.what;
    EXPECT_EQ(cap.lines().size(), 0u) << c.what;
  }
}

TEST(ringct_mlsag, verifier_refusals)
{
  const matrix m = random_matrix(3, 2, 1, 0);
  device_test::recording_device dev;
  const rct::mgSig base = mlsag_record_round_trip(rct::MLSAG_Gen(m.message, m.pk, m.xx, 0, 1, dev), m.images);
  struct refusal
  {
    const char* text;
    std::size_t ds;
    void (*apply)(matrix&, rct::mgSig&);
  };
  const refusal refusals[] = {
    {"Signature must contain more than one public key", 1, [](matrix& x, rct::mgSig&) { x.pk.resize(1); }},
    {"Bad total row number", 1, [](matrix& x, rct::mgSig&) { for (auto& c : x.pk) c.clear(); }},
    {"Bad public key matrix dimensions", 1, [](matrix& x, rct::mgSig&) { x.pk[2].pop_back(); }},
    {"Wrong number of key images present", 2, [](matrix&, rct::mgSig&) {}},
    {"Bad scalar matrix dimensions", 1, [](matrix&, rct::mgSig& s) { s.ss.pop_back(); }},
    {"Bad scalar matrix dimensions", 1, [](matrix&, rct::mgSig& s) { s.ss[1].pop_back(); }},
    {"Non-double-spend rows cannot exceed total rows", 3,
     [](matrix&, rct::mgSig& s) { s.keyImages.resize(3, random_point()); }},
    {"Bad signature scalar", 1, [](matrix&, rct::mgSig& s) { s.ss[2][1] = group_order(); }},
    {"Bad initial signature hash", 1, [](matrix&, rct::mgSig& s) { s.cc = group_order(); }},
    {"Bad key image", 1, [](matrix&, rct::mgSig& s) { s.keyImages[0] = rct::I; }},
  };
  for (const refusal& r : refusals)
  {
    matrix x = m;
    rct::mgSig s = base;
    r.apply(x, s);
    log_capture cap("ringct:ERROR");
    EXPECT_FALSE(rct::MLSAG_Ver(x.message, x.pk, s, r.ds)) << r.text;
    EXPECT_EQ(cap.count(std::string("ringct|ERROR|") + r.text), 1u) << r.text;
  }
  // A key that is no point: false with a log line, not an exception.
  matrix x = m;
  x.pk[2][0] = non_point();
  log_capture cap("ringct:ERROR");
  EXPECT_FALSE(rct::MLSAG_Ver(x.message, x.pk, base, 1));
  EXPECT_EQ(cap.count("ringct|ERROR|MLSAG_Ver: ge_frombytes_vartime failed at "), 1u);
}

TEST(ringct_mlsag, signer_refusals)
{
  const matrix m = random_matrix(3, 2, 1, 0);
  device_test::recording_device dev;
  struct refusal
  {
    const char* text;
    std::function<void()> call;
  };
  rct::keyM one_col(1, m.pk[0]);
  rct::keyM ragged = m.pk;
  ragged[1].pop_back();
  rct::keyM empty_rows(3);
  const refusal refusals[] = {
    {"Error! What is c if cols = 1!", [&] { rct::MLSAG_Gen(m.message, one_col, m.xx, 0, 1, dev); }},
    {"Index out of range", [&] { rct::MLSAG_Gen(m.message, m.pk, m.xx, 3, 1, dev); }},
    {"Empty pk", [&] { rct::MLSAG_Gen(m.message, empty_rows, m.xx, 0, 0, dev); }},
    {"pk is not rectangular", [&] { rct::MLSAG_Gen(m.message, ragged, m.xx, 0, 1, dev); }},
    {"Bad xx size", [&] { rct::MLSAG_Gen(m.message, m.pk, rct::keyV(1, m.xx[0]), 0, 1, dev); }},
    {"Bad dsRows size", [&] { rct::MLSAG_Gen(m.message, m.pk, m.xx, 0, 3, dev); }},
    {"Empty pubs", [&] { rct::proveRctMGSimple(m.message, {}, {m.xx[0], m.xx[1]}, m.xx[0], random_point(), 0, dev); }},
    {"Empty pubs", [&] { rct::proveRctMG(m.message, {}, {}, {}, {}, 0, rct::I, dev); }},
    {"Empty pubs", [&] { rct::proveRctMG(m.message, rct::ctkeyM(2), {}, {}, {}, 0, rct::I, dev); }},
    {"pubs is not rectangular",
     [&] { rct::proveRctMG(m.message, {{{m.pk[0][0], m.pk[0][1]}}, {}}, {}, {}, {}, 0, rct::I, dev); }},
    {"Bad inSk size", [&] { rct::proveRctMG(m.message, {{{m.pk[0][0], m.pk[0][1]}}}, {}, {}, {}, 0, rct::I, dev); }},
    {"Bad outSk/outPk size", [&] {
       rct::proveRctMG(m.message, {{{m.pk[0][0], m.pk[0][1]}}}, {{m.xx[0], m.xx[1]}}, {}, {{m.pk[0][0], m.pk[0][1]}}, 0,
                       rct::I, dev);
     }},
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

namespace {

// One input of a simple signature: ring, secrets, pseudo output.
struct simple_input
{
  rct::key message;
  rct::ctkeyV ring;
  rct::ctkey sk;
  rct::key a;
  rct::key Co;
  unsigned index;
};

simple_input random_simple_input(std::size_t cols, unsigned index, std::uint64_t amount = 777)
{
  simple_input in;
  in.message = random_scalar();
  in.index = index;
  for (std::size_t i = 0; i < cols; ++i)
    in.ring.push_back({random_point(), random_point()});
  in.sk = {random_scalar(), random_scalar()};
  in.ring[index] = {base_mul(in.sk.dest), rct::commit(amount, in.sk.mask)};
  in.a = random_scalar();
  in.Co = rct::commit(amount, in.a);
  return in;
}

} // namespace

TEST(ringct_mlsag, simple_form_through_the_type_2_encoding)
{
  for (unsigned index : {0u, 5u, 10u})
  {
    const simple_input in = random_simple_input(11, index);
    device_test::recording_device dev;
    const rct::mgSig made = rct::proveRctMGSimple(in.message, in.ring, in.sk, in.a, in.Co, in.index, dev);
    ASSERT_EQ(made.keyImages.size(), 1u);
    const rct::key image = key_image(in.ring[index].dest, in.sk.dest);
    EXPECT_EQ(hex(made.keyImages[0]), hex(image));
    const rct::mgSig sig = mlsag_simple_round_trip(made, {image});
    EXPECT_TRUE(rct::verRctMGSimple(in.message, sig, in.ring, in.Co));
    EXPECT_FALSE(rct::verRctMGSimple(in.message, sig, in.ring, rct::commit(778, in.a)));

    std::vector<std::string> expect{"mlsag_prepare"};
    expect.insert(expect.end(), 11, "mlsag_hash");
    expect.push_back("mlsag_sign");
    EXPECT_EQ(dev.sequence(), expect);
  }
}

TEST(ringct_mlsag, simple_verifier_swallows_bad_points)
{
  const simple_input in = random_simple_input(3, 1);
  device_test::recording_device dev;
  const rct::mgSig sig = rct::proveRctMGSimple(in.message, in.ring, in.sk, in.a, in.Co, 1, dev);
  {
    log_capture cap("verify:ERROR");
    EXPECT_FALSE(rct::verRctMGSimple(in.message, sig, in.ring, non_point()));
    EXPECT_EQ(cap.count("verify|ERROR|point conv failed"), 1u);
  }
  {
    rct::ctkeyV ring = in.ring;
    ring[2].mask = non_point();
    log_capture cap("verify:ERROR");
    EXPECT_FALSE(rct::verRctMGSimple(in.message, sig, ring, in.Co));
    EXPECT_EQ(cap.count("verify|ERROR|point conv failed"), 1u);
  }
  rct::ctkeyV ring = in.ring;
  ring[0].dest = non_point();
  EXPECT_FALSE(rct::verRctMGSimple(in.message, sig, ring, in.Co));
  log_capture cap("ringct:ERROR");
  EXPECT_FALSE(rct::verRctMGSimple(in.message, sig, {}, in.Co));
  EXPECT_EQ(cap.count("ringct|ERROR|Empty pubs"), 1u);
}

namespace {

struct full_input
{
  rct::key message;
  rct::ctkeyM pubs; // [member][input]
  rct::ctkeyV inSk, outSk, outPk;
  rct::key fee;
  unsigned index;
};

// Inputs of amounts 100 and 250 against outputs 200 and 130 with a fee of 20.
full_input balanced_full_input(std::size_t cols, unsigned index)
{
  full_input f;
  f.message = random_scalar();
  f.index = index;
  const std::uint64_t ins[] = {100, 250}, outs[] = {200, 130};
  f.pubs.assign(cols, rct::ctkeyV(2));
  for (auto& m : f.pubs)
    for (auto& k : m)
      k = {random_point(), random_point()};
  for (std::size_t j = 0; j < 2; ++j)
  {
    f.inSk.push_back({random_scalar(), random_scalar()});
    f.pubs[index][j] = {base_mul(f.inSk[j].dest), rct::commit(ins[j], f.inSk[j].mask)};
  }
  for (std::uint64_t v : outs)
  {
    const rct::key mask = random_scalar();
    f.outSk.push_back({rct::Z, mask});
    f.outPk.push_back({random_point(), rct::commit(v, mask)});
  }
  f.fee = point_sub(rct::commit(20, rct::I), base_mul(rct::I)); // 20·H
  return f;
}

rct::mgSig full_round_trip(const rct::mgSig& sig, const rct::keyV& images)
{
  rct::rctSigPrunable p;
  p.MGs.push_back(sig);
  rct::rctSigPrunable back = prunable_round_trip(p, rct::rct_type::full, images.size(), 0, sig.ss.size() - 1);
  rct::mgSig out = back.MGs.at(0);
  out.keyImages = images;
  return out;
}

} // namespace

TEST(ringct_mlsag, full_form_balances_inputs_against_outputs_and_fee)
{
  const full_input f = balanced_full_input(4, 3);
  device_test::recording_device dev;
  const rct::mgSig made = rct::proveRctMG(f.message, f.pubs, f.inSk, f.outSk, f.outPk, f.index, f.fee, dev);
  ASSERT_EQ(made.keyImages.size(), 2u);
  const rct::keyV images{key_image(f.pubs[3][0].dest, f.inSk[0].dest), key_image(f.pubs[3][1].dest, f.inSk[1].dest)};
  const rct::mgSig sig = full_round_trip(made, images);
  EXPECT_TRUE(rct::verRctMG(sig, f.pubs, f.outPk, f.fee, f.message));
  EXPECT_TRUE(python_check(mlsag_words(f.message, [&] {
    // The matrix the verifier builds, recomputed here from libsodium sums.
    rct::keyM M(f.pubs.size(), rct::keyV(3));
    for (std::size_t i = 0; i < f.pubs.size(); ++i)
    {
      M[i][0] = f.pubs[i][0].dest;
      M[i][1] = f.pubs[i][1].dest;
      M[i][2] = point_sub(point_sub(point_sub(point_add(f.pubs[i][0].mask, f.pubs[i][1].mask), f.outPk[0].mask),
                                    f.outPk[1].mask),
                          f.fee);
    }
    return M;
  }(), sig, 2)));

  // One atomic unit more of fee.
  const rct::key fee21 = point_sub(rct::commit(21, rct::I), base_mul(rct::I));
  EXPECT_FALSE(rct::verRctMG(sig, f.pubs, f.outPk, fee21, f.message));
  // Not rectangular, empty: refused with a line.
  rct::ctkeyM ragged = f.pubs;
  ragged[2].pop_back();
  log_capture cap("ringct:ERROR");
  EXPECT_FALSE(rct::verRctMG(sig, ragged, f.outPk, f.fee, f.message));
  EXPECT_EQ(cap.count("ringct|ERROR|pubs is not rectangular"), 1u);
  EXPECT_FALSE(rct::verRctMG(sig, {}, f.outPk, f.fee, f.message));
  EXPECT_EQ(cap.count("ringct|ERROR|Empty pubs"), 1u);
}

TEST(ringct_mlsag, unbalanced_full_signature_is_made_and_refused)
{
  full_input f = balanced_full_input(3, 0);
  f.outPk[1].mask = rct::commit(131, f.outSk[1].mask);
  device_test::recording_device dev;
  const rct::mgSig made = rct::proveRctMG(f.message, f.pubs, f.inSk, f.outSk, f.outPk, 0, f.fee, dev);
  EXPECT_FALSE(rct::verRctMG(made, f.pubs, f.outPk, f.fee, f.message));
}

TEST(ringct_mlsag, full_verifier_returns_false_on_a_bad_point)
{
  const full_input f = balanced_full_input(3, 1);
  device_test::recording_device dev;
  const rct::mgSig sig = rct::proveRctMG(f.message, f.pubs, f.inSk, f.outSk, f.outPk, 1, f.fee, dev);
  for (int which = 0; which < 3; ++which)
  {
    full_input x = f;
    rct::key fee = f.fee;
    if (which == 0)
      x.pubs[0][1].mask = non_point();
    else if (which == 1)
      x.outPk[0].mask = non_point();
    else
      fee = non_point();
    log_capture cap("ringct:ERROR");
    bool result = true;
    EXPECT_NO_THROW(result = rct::verRctMG(sig, x.pubs, x.outPk, fee, x.message)) << which;
    EXPECT_FALSE(result) << which;
    EXPECT_EQ(cap.count("ringct|ERROR|verRctMG: ge_frombytes_vartime failed at "), 1u) << which;
  }
}

namespace {

// Hands out a fixed nonce, so that a test knows it ahead, and then fails at the first
// challenge hash.
class failing_hash_device : public device_test::recording_device
{
public:
  static rct::key nonce()
  {
    rct::key k;
    for (int i = 0; i < 32; ++i)
      k.bytes[i] = static_cast<unsigned char>(0xa0 + i);
    k.bytes[31] = 0x0a;
    return k;
  }
  bool mlsag_prepare(const rct::key& H, const rct::key& xx, rct::key& a, rct::key& aG, rct::key& aH,
                     rct::key& rvII) override
  {
    recording_device::mlsag_prepare(H, xx, a, aG, aH, rvII);
    a = nonce();
    aG = base_mul(a);
    aH = rct::scalarmultKey(H, a);
    return true;
  }
  bool mlsag_hash(const rct::keyV&, rct::key&) override { throw std::runtime_error("device unplugged"); }
};

} // namespace

TEST(ringct_mlsag, nonces_and_secrets_are_wiped_when_the_device_fails)
{
  const simple_input in = random_simple_input(4, 2);
  const rct::key nonce = failing_hash_device::nonce();
  rct::key z;
  sc_sub(z.bytes, in.sk.mask.bytes, in.a.bytes);
  const std::vector<std::string> needles{std::string(reinterpret_cast<const char*>(nonce.bytes), 32),
                                         std::string(reinterpret_cast<const char*>(z.bytes), 32)};
  failing_hash_device dev;
  std::string error;
  const auto r = freed_memory_check::during(needles, [&] {
    try
    {
      rct::proveRctMGSimple(in.message, in.ring, in.sk, in.a, in.Co, in.index, dev);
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
