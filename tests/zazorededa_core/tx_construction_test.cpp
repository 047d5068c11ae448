// The construction core's refusals and edge rules, over inputs prepared from the
// spendable test chain: payment ids, additional keys, amounts, input order, watch-only
// version 1, the staking bounds, and what a trace log of a construction leaves out.
#include <gtest/gtest.h>

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "build_log_check.h"
#include "construction_support.h"
#include "device/device_default.hpp"
#include "known_random_state.h"
#include "log_capture.h"
#include "orvik/hex.h"
#include "ringct/rctOps.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_format_utils_basic.h"
#include "zazorededa_core/spent_output_keys.h"
#include "zazorededa_core/tx_construction.h"

using namespace zazorededa;
using namespace construction_test;

namespace {

// Declared here, so that a helper of the same name in this unnamed namespace (a unit
// compiled with other suites' sources has one namespace for all) is an ambiguity the
// compiler reports, not a silent replacement of these.
using construction_test::pay;
using construction_test::subaddress_of;

const rct::RCTConfig bp_plus{rct::range_proof_kinds::padded_bulletproof, 4};

// One build of the core with a fresh transaction key and no staking terms.
struct build
{
  std::vector<tx_source_entry> sources;
  std::vector<tx_destination_entry> dsts;
  boost::optional<account_public_address> change;
  std::vector<std::uint8_t> extra;
  bool rct = true;
  transaction tx;
  crypto::secret_key tx_key;
  std::vector<crypto::secret_key> additional;
  // The miner's keys on another device, when set.
  hw::device* device = nullptr;
  // The plan's kept input keys, when set.
  spent_output_keys* kept = nullptr;
  // The core under tx_key and additional as given, instead of keys drawn by the device.
  bool given_keys = false;

  bool run(const account_keys& keys)
  {
    const rct::RCTConfig config = rct ? bp_plus : rct::RCTConfig{0, 0};
    if (given_keys)
      return construct_tx_with_tx_key(keys, chain_sources::shared().miner_subaddresses(), sources, dsts, change, extra,
                                      tx, tx_key, additional, rct, config, true, rct, kept);
    return construct_tx_and_get_tx_key(keys, chain_sources::shared().miner_subaddresses(), sources, dsts, change,
                                       extra, tx, tx_key, additional, rct, config, rct, kept);
  }
  bool run()
  {
    if (!device)
      return run(chain_sources::shared().miner().keys);
    account_keys keys = chain_sources::shared().miner().keys;
    keys.set_device(*device);
    return run(keys);
  }
};

build plain_payment(std::uint64_t to_recipient)
{
  auto& chain = chain_sources::shared();
  build b;
  b.sources = {chain.take()};
  const std::uint64_t change = b.sources[0].amount - to_recipient - fee;
  b.dsts = {pay(chain.recipient().address(), to_recipient), pay(chain.miner().address(), change)};
  b.change = chain.miner().address();
  return b;
}

std::vector<std::uint8_t> extra_with_nonce(const blobdata& nonce)
{
  std::vector<std::uint8_t> extra;
  add_extra_nonce_to_tx_extra(extra, nonce);
  return extra;
}

bool has_nonce(const transaction& tx, tx_extra_nonce& nonce)
{
  std::vector<tx_extra_field_variant> fields;
  return parse_tx_extra(tx.extra, fields) && find_tx_extra_field_by_type(fields, nonce);
}

// A third output, to a subaddress, which needs additional keys; the core gets a fresh
// transaction key and the given number of additional ones.
void with_a_subaddress_and_given_keys(build& b, std::size_t additional)
{
  b.dsts[1].amount -= 1000;
  b.dsts.push_back(pay(subaddress_of(chain_sources::shared().recipient(), 2), 1000, true));
  b.given_keys = true;
  crypto::public_key pub;
  hw::get_device("default").generate_keys(pub, b.tx_key);
  b.additional.resize(additional);
  for (crypto::secret_key& k : b.additional)
    hw::get_device("default").generate_keys(pub, k);
}

// An extra of one opaque field carrying n bytes: its tag, the length as a varint, the data.
std::vector<std::uint8_t> extra_of_opaque(std::size_t n)
{
  std::vector<std::uint8_t> extra{TX_EXTRA_MYSTERIOUS_MINERGATE_TAG};
  for (std::size_t v = n;; v >>= 7)
  {
    if (v < 0x80)
    {
      extra.push_back(static_cast<std::uint8_t>(v));
      break;
    }
    extra.push_back(static_cast<std::uint8_t>(0x80 | (v & 0x7f)));
  }
  extra.insert(extra.end(), n, 0x5a);
  return extra;
}

// Devices that refuse one step of a construction.
class refusing_encryption : public hw::core::device_default
{
public:
  bool encrypt_payment_id(crypto::hash8&, const crypto::public_key&, const crypto::secret_key&) override
  {
    return false;
  }
};
class refusing_output_keys : public hw::core::device_default
{
public:
  bool generate_output_ephemeral_keys(const std::size_t, const account_keys&, const crypto::public_key&,
                                      const crypto::secret_key&, const tx_destination_entry&,
                                      const std::optional<account_public_address>&, const std::size_t, const bool&,
                                      const std::vector<crypto::secret_key>&, std::vector<crypto::public_key>&,
                                      std::vector<rct::key>&, crypto::public_key&, const bool,
                                      crypto::view_tag&) override
  {
    return false;
  }
};

template <typename T> std::string hex_of(const T& v)
{
  std::array<std::uint8_t, sizeof(T)> bytes;
  std::memcpy(bytes.data(), &v, sizeof(T));
  return orvik::to_hex::string(orvik::as_byte_span(bytes));
}

TEST(tx_construction, refusals_log_their_line_and_answer_false)
{
  auto& chain = chain_sources::shared();
  refusing_encryption no_encryption;
  refusing_output_keys no_output_keys;

  struct refusal
  {
    const char* name;
    std::function<void(build&)> change;
    const char* message;
  };
  const std::vector<refusal> cases = {
    {"no sources", [](build& b) { b.sources.clear(); }, "Empty sources"},
    {"short id with two recipients",
     [&](build& b) {
       b.extra = extra_with_short_id(0x42);
       b.dsts.push_back(pay(subaddress_of(chain.recipient(), 3), 1000, true));
     },
     "Destinations have to have exactly one output to support encrypted payment ids"},
    {"real position outside the ring", [](build& b) { b.sources[0].real_output = ring_size; },
     "real_output index (16)bigger than output_keys.size()=16"},
    {"version 1 with a zero amount",
     [](build& b) {
       b.rct = false;
       b.dsts[0].amount = 0;
     },
     "Destination with wrong amount: 0"},
    {"one unit more out than in", [](build& b) { b.dsts[1].amount += fee + 1; },
     "less than outputs money ("},
    {"outputs whose sum wraps around 64 bits",
     [](build& b) {
       b.dsts[0].amount = std::numeric_limits<std::uint64_t>::max();
       b.dsts[1].amount = 2;
     },
     "Transaction outputs money overflows"},
    {"inputs whose sum wraps around 64 bits",
     [](build& b) {
       b.sources.push_back(chain_sources::shared().take());
       b.sources.back().amount = std::numeric_limits<std::uint64_t>::max();
     },
     "Transaction inputs money overflows"},
    {"change to an address that is not the sender's",
     [&](build& b) { b.change = chain.recipient().address(); b.dsts[0].addr = chain.recipient().address(); },
     "Non-zero amount change address is not recognized as belonging to the sender account"},
    {"a real position on a decoy", [](build& b) { b.sources[0].real_output = (b.sources[0].real_output + 1) % ring_size; },
     "Key image generation failed!"},
    {"a short id the device will not encrypt",
     [&](build& b) {
       b.extra = extra_with_short_id(0x42);
       b.device = &no_encryption;
     },
     "Failed to encrypt payment id"},
    {"a device that makes no output keys", [&](build& b) { b.device = &no_output_keys; },
     "Failed to generate output ephemeral keys"},
    {"two additional keys for three outputs", [](build& b) { with_a_subaddress_and_given_keys(b, 2); },
     "Wrong amount of additional tx keys"},
    // R (33 bytes) and the dummy short id (11) beside a field of 1017 bytes.
    {"an extra of 1061 bytes", [](build& b) { b.extra = extra_of_opaque(1014); },
     "TX extra size (1061) is greater than max allowed (1060)"},
  };
  for (const refusal& c : cases)
  {
    SCOPED_TRACE(c.name);
    log_capture log("serialization:ERROR");
    build b = plain_payment(1000000);
    c.change(b);
    EXPECT_FALSE(b.run());
    EXPECT_TRUE(log.has(c.message)) << log.text();
  }
}

// The counterparts of refusals above: what stays just inside the rule builds.
TEST(tx_construction, just_inside_the_refusals)
{
  // R, the dummy short id and a field of 1016 bytes: 1060 in all.
  build largest = plain_payment(1000000);
  largest.extra = extra_of_opaque(1013);
  ASSERT_TRUE(largest.run());
  EXPECT_EQ(1060u, largest.tx.extra.size());

  // A dummy id is added whatever the device says of its encryption.
  refusing_encryption no_encryption;
  build dummy = plain_payment(1000000);
  dummy.device = &no_encryption;
  EXPECT_TRUE(dummy.run());

  // Three additional keys for three outputs.
  build mixed = plain_payment(1000000);
  with_a_subaddress_and_given_keys(mixed, 3);
  EXPECT_TRUE(mixed.run());
}

TEST(tx_construction, payment_ids_follow_the_recipients)
{
  auto& chain = chain_sources::shared();
  // One recipient and change: a dummy short id, eight zero bytes for the recipient.
  build plain = plain_payment(5000000);
  ASSERT_TRUE(plain.run());
  const auto dummy = decrypted_short_id(plain.tx, chain.recipient());
  ASSERT_TRUE(dummy.has_value());
  EXPECT_EQ(crypto::hash8{}, *dummy);

  // Three destinations and no id: no nonce at all.
  build three = plain_payment(5000000);
  three.dsts[1].amount -= 7000;
  three.dsts.push_back(pay(subaddress_of(chain.recipient(), 4), 7000, true));
  ASSERT_TRUE(three.run());
  tx_extra_nonce nonce;
  EXPECT_FALSE(has_nonce(three.tx, nonce));

  // A long payment id stays as given, with no dummy beside it.
  crypto::hash long_id;
  std::memset(long_id.data, 0x17, 32);
  blobdata long_nonce;
  set_payment_id_to_tx_extra_nonce(long_nonce, long_id);
  build with_long = plain_payment(5000000);
  with_long.extra = extra_with_nonce(long_nonce);
  ASSERT_TRUE(with_long.run());
  ASSERT_TRUE(has_nonce(with_long.tx, nonce));
  EXPECT_EQ(long_nonce, nonce.nonce);
  std::vector<tx_extra_field_variant> fields;
  ASSERT_TRUE(parse_tx_extra(with_long.tx.extra, fields));
  tx_extra_nonce second;
  EXPECT_FALSE(find_tx_extra_field_by_type(fields, second, 1));
}

TEST(tx_construction, additional_keys_only_when_the_recipients_need_them)
{
  auto& chain = chain_sources::shared();
  build b = plain_payment(3000000);
  std::vector<crypto::secret_key> stray(2);
  log_capture log("serialization:ERROR");
  EXPECT_FALSE(construct_tx_with_tx_key(chain.miner().keys, chain.miner_subaddresses(), b.sources, b.dsts, b.change,
                                        b.extra, b.tx, crypto::secret_key(), stray, true, bp_plus, false, true));
  EXPECT_TRUE(log.has("Internal error creating additional public keys"));
}

TEST(tx_construction, amounts_may_be_zero_or_exact_in_ringct)
{
  // A zero-amount destination, and outputs worth the inputs exactly (fee 0).
  build zero = plain_payment(0);
  ASSERT_TRUE(zero.run());
  EXPECT_EQ(2u, zero.tx.vout.size());
  build exact = plain_payment(1000);
  exact.dsts[1].amount += fee;
  ASSERT_TRUE(exact.run());
  EXPECT_EQ(0u, exact.tx.rct_signatures.txnFee);
}

TEST(tx_construction, inputs_stand_in_descending_key_image_order_with_their_sources)
{
  auto& chain = chain_sources::shared();
  build b;
  b.sources = {chain.take(), chain.take(), chain.take()};
  std::uint64_t total = 0;
  for (const auto& s : b.sources)
    total += s.amount;
  b.dsts = {pay(chain.recipient().address(), 1000), pay(chain.miner().address(), total - 1000 - fee)};
  b.change = chain.miner().address();
  const std::vector<tx_source_entry> given = b.sources;
  ASSERT_TRUE(b.run());
  ASSERT_EQ(3u, b.tx.vin.size());
  for (std::size_t i = 0; i < 3; ++i)
  {
    const auto& in = std::get<txin_to_key>(b.tx.vin[i]);
    if (i > 0)
    {
      EXPECT_GT(std::memcmp(&std::get<txin_to_key>(b.tx.vin[i - 1]).k_image, &in.k_image, 32), 0);
    }
    // Source i is the one whose output input i spends.
    keypair eph;
    crypto::key_image image;
    ASSERT_TRUE(generate_key_image_helper(chain.miner().keys, chain.miner_subaddresses(),
                                          rct::rct2pk(b.sources[i].outputs[b.sources[i].real_output].second.dest),
                                          b.sources[i].real_output_tx_key, {}, b.sources[i].real_output_in_tx_index,
                                          eph, image, hw::get_device("default")));
    EXPECT_EQ(image, in.k_image);
  }
  // The same three sources, reordered.
  for (const auto& g : given)
    EXPECT_EQ(1, std::count_if(b.sources.begin(), b.sources.end(),
                               [&](const tx_source_entry& s) { return s.real_output_tx_key == g.real_output_tx_key; }));
}

// A plan's later builds take each input's one-time secret and key image from the first:
// from the same generator state they make the same transaction, byte for byte, as a build
// that makes them itself, in version 1 and in RingCT.
TEST(tx_construction, kept_input_keys_give_the_same_transaction)
{
  auto& chain = chain_sources::shared();
  const std::vector<tx_source_entry> sources{chain.take(), chain.take()};
  std::uint64_t total = 0;
  for (const auto& s : sources)
    total += s.amount;
  const test_random::known_state_scope known(23);
  for (const bool rct : {false, true})
  {
    SCOPED_TRACE(rct ? "RingCT" : "version 1");
    spent_output_keys kept;
    auto built = [&](spent_output_keys* with) {
      build b;
      b.sources = sources;
      b.dsts = {pay(chain.recipient().address(), 7000000), pay(chain.miner().address(), total - 7000000 - fee)};
      b.change = chain.miner().address();
      b.rct = rct;
      b.kept = with;
      known.restart();
      EXPECT_TRUE(b.run());
      return b;
    };
    const build made = built(nullptr);
    ASSERT_EQ(2u, made.tx.vin.size());
    const std::string made_blob = tx_to_blob(made.tx);
    // The first build keeps what it made; the second takes it.
    EXPECT_EQ(made_blob, tx_to_blob(built(&kept).tx));
    ASSERT_EQ(2u, kept.size());
    EXPECT_EQ(0u, kept.reused());
    EXPECT_EQ(made_blob, tx_to_blob(built(&kept).tx));
    EXPECT_EQ(2u, kept.size());
    EXPECT_EQ(2u, kept.reused());
    for (std::size_t i = 0; i < 2; ++i)
    {
      const tx_source_entry& src = made.sources[i];
      const spent_output_keys::entry* e = kept.find(rct::rct2pk(src.outputs[src.real_output].second.dest));
      ASSERT_NE(nullptr, e);
      EXPECT_EQ(std::get<txin_to_key>(made.tx.vin[i]).k_image, e->image);
    }
  }
}

// The software device, seen by the core as some other device: each step made on its own.
class steps_apart : public hw::core::device_default
{
};

// The software device makes the derivation of the payment id's view key once and its
// outputs take it again where they would make the same one: from the same generator
// state every payment is the same transaction, byte for byte, as when each step makes
// its own; a derivation taken for an output it does not belong to would change the key.
TEST(tx_construction, a_shared_payment_id_derivation_gives_the_same_transaction)
{
  auto& chain = chain_sources::shared();
  crypto::hash8 short_id;
  std::memset(short_id.data, 0x2c, sizeof(short_id.data));
  blobdata short_nonce;
  set_encrypted_payment_id_to_tx_extra_nonce(short_nonce, short_id);
  struct payment_case
  {
    const char* name;
    std::function<void(build&)> shape;
  };
  const std::vector<payment_case> cases{
    {"a recipient and change, dummy id", [](build&) {}},
    {"an encrypted short id", [&](build& b) { b.extra = extra_with_nonce(short_nonce); }},
    {"a subaddress and change",
     [&](build& b) { b.dsts[0] = pay(subaddress_of(chain.recipient(), 3), b.dsts[0].amount, true); }},
    {"a subaddress alone, no change",
     [&](build& b) {
       b.dsts[0] = pay(subaddress_of(chain.recipient(), 5), b.dsts[0].amount + b.dsts[1].amount, true);
       b.dsts.pop_back();
       b.change = boost::none;
     }},
    // The id is for the subaddress, whose output takes an additional key, and the other
    // recipient's derivation is of another view key: neither may take the one kept.
    {"a subaddress paid and a recipient given nothing",
     [&](build& b) {
       b.dsts[0] = pay(subaddress_of(chain.recipient(), 7), b.dsts[0].amount + b.dsts[1].amount, true);
       b.dsts[1] = pay(chain.recipient().address(), 0);
       b.change = boost::none;
     }},
    {"a recipient and a subaddress beside change", [&](build& b) {
       b.dsts[1].amount -= 3000;
       b.dsts.push_back(pay(subaddress_of(chain.recipient(), 6), 3000, true));
     }}};
  const std::vector<tx_source_entry> sources{chain.take()};
  const test_random::known_state_scope known(29);
  steps_apart apart;
  for (const payment_case& c : cases)
  {
    SCOPED_TRACE(c.name);
    auto built = [&](hw::device* device) {
      build b;
      b.sources = sources;
      b.dsts = {pay(chain.recipient().address(), 6000000),
                pay(chain.miner().address(), sources[0].amount - 6000000 - fee)};
      b.change = chain.miner().address();
      c.shape(b);
      b.device = device;
      known.restart();
      EXPECT_TRUE(b.run());
      return tx_to_blob(b.tx);
    };
    const std::string shared = built(nullptr);
    EXPECT_TRUE(shared == built(&apart)) << "the build that shares the derivation differs";
  }
}

TEST(tx_construction, watch_only_version_1_signs_with_zeros)
{
  auto& chain = chain_sources::shared();
  account_keys watch = chain.miner().keys;
  watch.m_spend_secret_key = crypto::secret_key();
  build b = plain_payment(4000000);
  b.rct = false;
  log_capture log("serialization:DEBUG");
  ASSERT_TRUE(b.run(watch));
  EXPECT_TRUE(log.has("Null secret key, skipping signatures"));
  EXPECT_EQ(1u, b.tx.version);
  ASSERT_EQ(1u, b.tx.signatures.size());
  ASSERT_EQ(ring_size, b.tx.signatures[0].size());
  for (const crypto::signature& s : b.tx.signatures[0])
    EXPECT_EQ(crypto::signature{}, s);
}

TEST(tx_construction, version_1_ring_signatures_verify)
{
  build b = plain_payment(4000000);
  b.rct = false;
  ASSERT_TRUE(b.run());
  const crypto::hash prefix = get_transaction_prefix_hash(static_cast<const transaction_prefix&>(b.tx));
  std::vector<crypto::public_key> keys;
  for (const auto& m : b.sources[0].outputs)
    keys.push_back(rct::rct2pk(m.second.dest));
  std::vector<const crypto::public_key*> pointers;
  for (const auto& k : keys)
    pointers.push_back(&k);
  EXPECT_TRUE(crypto::check_ring_signature(prefix, std::get<txin_to_key>(b.tx.vin[0]).k_image, pointers.data(),
                                           pointers.size(), b.tx.signatures[0].data()));
}

TEST(tx_construction, a_trace_log_holds_no_real_position_secret_or_clear_short_id)
{
  auto& chain = chain_sources::shared();
  crypto::hash8 short_id;
  std::memset(short_id.data, 0xa7, 8);
  for (bool rct : {false, true})
  {
    SCOPED_TRACE(rct ? "RingCT" : "version 1");
    log_capture log("serialization:TRACE,construct_tx:TRACE,default:TRACE");
    build b = plain_payment(6000000);
    b.rct = rct;
    b.extra = extra_with_short_id(0xa7);
    ASSERT_TRUE(b.run());
    const std::string text = log.text();
    ASSERT_NE(std::string::npos, text.find("transaction_created: "));
    build_log_check check;
    check.secret("the clear short id", short_id)
      .secret("the transaction key", b.tx_key)
      .secret("the spend key", chain.miner().keys.m_spend_secret_key)
      .secret("the view key", chain.miner().keys.m_view_secret_key)
      .secret("an input's mask", b.sources[0].mask);
    // The real member's key would name the real position too.
    // In RingCT no member is listed; version 1 lists every member alike.
    if (rct)
      check.secret("the spent member's key", b.sources[0].outputs[b.sources[0].real_output].second.dest);
    EXPECT_EQ(std::vector<std::string>{}, check.leaks(text)) << text;
  }
}

// A device that says it is a hardware one.
class hardware_standin : public hw::core::device_default
{
public:
  device_type get_type() const override { return LEDGER; }
};

struct staking_case
{
  const char* name;
  std::vector<std::uint64_t> amounts; // the last one is the change, term 0
  std::vector<std::uint16_t> terms;
  std::size_t ring = ring_size;
  const char* message; // null: built
  std::size_t sources = 1;
  std::vector<std::uint8_t> extra = {};
};

TEST(tx_construction, staking_bounds_terms_and_amounts)
{
  ASSERT_GE(sodium_init(), 0);
  auto& chain = chain_sources::shared();
  const std::vector<staking_case> cases = {
    {"10 days on 303", {303, 1000}, {10, 0}, ring_size, "Invalid staking amount or term"},
    {"10 days on 304", {304, 1000}, {10, 0}, ring_size, nullptr},
    {"365 days on 9", {9, 1000}, {365, 0}, ring_size, "Invalid staking amount or term"},
    {"365 days on 10", {10, 1000}, {365, 0}, ring_size, nullptr},
    {"a 7-day term", {50000, 1000}, {7, 0}, ring_size, "Invalid staking amount or term"},
    {"one destination", {50000}, {30}, ring_size, "Staking construction bounds exceeded"},
    {"seventeen destinations", std::vector<std::uint64_t>(17, 50000), std::vector<std::uint16_t>(17, 30), ring_size,
     "Staking construction bounds exceeded"},
    {"a ring of 11", {50000, 1000}, {30, 0}, 11, "Invalid staking funding source"},
    {"no stake at all", {50000, 1000}, {0, 0}, ring_size, "No staking destination"},
    {"terms of another count", {50000, 1000}, {30}, ring_size, "Staking metadata/destination count mismatch"},
    {"no sources", {50000, 1000}, {30, 0}, ring_size, "Staking construction bounds exceeded", 0},
    {"seventeen sources", {50000, 1000}, {30, 0}, ring_size, "Staking construction bounds exceeded", 17},
    {"a given extra of 1061 bytes", {50000, 1000}, {30, 0}, ring_size, "Staking construction bounds exceeded", 1,
     extra_of_opaque(1058)},
    // Within the bound as given, beyond it once R (33 bytes) and the dummy short id (11) join.
    {"a given extra of 1060 bytes", {50000, 1000}, {30, 0}, ring_size,
     "TX extra size (1104) is greater than max allowed (1060)", 1, extra_of_opaque(1057)},
    {"more out than in", {50000, 1000000000000000000ull}, {30, 0}, ring_size, "Insufficient staking funds"},
    {"outputs whose sum wraps around 64 bits", {50000, std::numeric_limits<std::uint64_t>::max()}, {30, 0}, ring_size,
     "Staking destination amount overflow"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<tx_source_entry> sources;
    for (std::size_t n = 0; n < c.sources; ++n)
      sources.push_back(chain.take(c.ring));
    std::vector<tx_destination_entry> dsts;
    for (std::size_t i = 0; i < c.amounts.size(); ++i)
      dsts.push_back(pay(chain.miner().address(), c.amounts[i]));
    transaction tx;
    log_capture log("serialization:ERROR");
    crypto::secret_key key;
    crypto::public_key pub;
    hw::get_device("default").generate_keys(pub, key);
    const bool ok = construct_staking_tx_with_tx_key(chain.miner().keys, chain.miner_subaddresses(), sources, dsts,
                                                     chain.miner().address(), c.extra, tx, key, {}, true, bp_plus,
                                                     true, true, c.terms);
    if (c.message)
    {
      EXPECT_FALSE(ok);
      EXPECT_TRUE(log.has(c.message)) << log.text();
    }
    else
      EXPECT_TRUE(ok) << log.text();
  }
}

TEST(tx_construction, staking_needs_real_software_signing_with_bp_plus_and_view_tags)
{
  auto& chain = chain_sources::shared();
  hardware_standin hardware;
  account_keys on_hardware = chain.miner().keys;
  on_hardware.set_device(hardware);
  struct signer_case
  {
    const char* name;
    const account_keys* keys;
    hw::device::device_mode mode;
    rct::RCTConfig config;
    const char* message;
  };
  const std::vector<signer_case> cases = {
    {"hardware", &on_hardware, hw::device::NONE, bp_plus, "Staking construction requires real software signing"},
    {"size estimate", &chain.miner().keys, hw::device::TRANSACTION_CREATE_FAKE, bp_plus,
     "Staking construction requires real software signing"},
    {"plain bulletproofs", &chain.miner().keys, hw::device::NONE, {rct::range_proof_kinds::padded_bulletproof, 3},
     "Staking construction requires BP+ and view tags"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<tx_source_entry> sources = {chain.take()};
    std::vector<tx_destination_entry> dsts = {pay(chain.miner().address(), 50000), pay(chain.miner().address(), 10)};
    hw::device& dev = c.keys->get_device();
    dev.set_mode(c.mode);
    transaction tx;
    log_capture log("serialization:ERROR");
    const bool ok = construct_staking_tx_with_tx_key(*c.keys, chain.miner_subaddresses(), sources, dsts,
                                                     chain.miner().address(), {}, tx, crypto::secret_key(), {}, true,
                                                     c.config, true, true, {30, 0});
    dev.set_mode(hw::device::NONE);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.has(c.message)) << log.text();
  }
}

} // namespace
