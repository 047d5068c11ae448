// Key-exchange message texts: lengths, round trips, the writer's and the reader's
// refusals, and texts exchanged both ways with the Python model.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/base58.h"
#include "kex_test_support.h"
#include "log_capture.h"
#include "multisig/multisig_kex_msg.h"

namespace kex_test
{

namespace
{
std::string varint(std::uint64_t v)
{
  std::string out;
  while (v > 0x7f)
  {
    out.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
  return out;
}

std::string bytes_of(const crypto::public_key& k)
{
  return std::string(reinterpret_cast<const char*>(&k), sizeof(k));
}

std::string payload_of(const std::string& text)
{
  std::string payload;
  EXPECT_TRUE(tools::base58::decode(text.substr(13), payload));
  return payload;
}

std::string general_text(const std::string& payload)
{
  return "MultisigxV2Rn" + tools::base58::encode(payload);
}

std::string refusal_of(const std::string& text)
{
  try
  {
    multisig::multisig_kex_msg msg(text);
  }
  catch (const std::runtime_error& e)
  {
    return e.what();
  }
  return "accepted";
}

std::string model_message(std::uint32_t round, const crypto::secret_key& signer, const std::string& privkey_hex,
                          const std::vector<crypto::public_key>& keys)
{
  std::string args = "kex_make " + std::to_string(round) + " " + hex(signer) + " " + privkey_hex;
  for (const crypto::public_key& k : keys)
    args += " " + hex(k);
  const auto lines = model(args);
  EXPECT_EQ(1u, lines.size()) << args;
  return lines.empty() ? std::string() : lines[0];
}
} // namespace

TEST(multisig_kex_msg, texts_have_fixed_lengths_and_round_trip)
{
  const crypto::secret_key signer = fresh_secret();
  const crypto::secret_key contribution = fresh_secret();
  struct row
  {
    std::uint32_t round;
    std::size_t keys;
    std::size_t length; // 0: not fixed here
  };
  const row rows[] = {{1, 0, 189}, {1, 3, 189}, {2, 0, 0}, {2, 2, 236}, {3, 6, 0}, {127, 1, 0}, {128, 2, 0},
                      {0xffffffff, 2, 0}};
  for (const row& r : rows)
  {
    std::vector<crypto::public_key> keys;
    for (std::size_t i = 0; i < r.keys; ++i)
      keys.push_back(fresh_point());
    const multisig::multisig_kex_msg written(r.round, signer, keys, contribution);
    if (r.length)
    {
      EXPECT_EQ(r.length, written.get_msg().size()) << r.round;
    }
    EXPECT_EQ(r.round == 1 ? "MultisigxV2R1" : "MultisigxV2Rn", written.get_msg().substr(0, 13));

    const multisig::multisig_kex_msg read(written.get_msg());
    EXPECT_EQ(written.get_msg(), read.get_msg());
    EXPECT_EQ(r.round, read.get_round());
    EXPECT_EQ(hex(public_of(signer)), hex(read.get_signing_pubkey()));
    EXPECT_EQ(hex(written.get_signing_pubkey()), hex(read.get_signing_pubkey()));
    if (r.round == 1)
    {
      // The writer drops the keys in round 1 and the private key later.
      EXPECT_TRUE(read.get_msg_pubkeys().empty());
      EXPECT_EQ(hex(contribution), hex(read.get_msg_privkey()));
    }
    else
    {
      ASSERT_EQ(keys.size(), read.get_msg_pubkeys().size());
      for (std::size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(hex(keys[i]), hex(read.get_msg_pubkeys()[i]));
      EXPECT_EQ(hex(crypto::null_skey), hex(read.get_msg_privkey()));
    }
    if (r.round != 1 && r.round < 128 && r.keys < 128)
    {
      EXPECT_EQ(98 + 32 * r.keys, payload_of(written.get_msg()).size());
    }
  }

  // A fresh nonce each time: two texts of the same content, both valid.
  const multisig::multisig_kex_msg a(1, signer, {}, contribution), b(1, signer, {}, contribution);
  EXPECT_NE(a.get_msg(), b.get_msg());
  EXPECT_EQ("accepted", refusal_of(b.get_msg()));
}

TEST(multisig_kex_msg, writer_refusals)
{
  const crypto::secret_key good = fresh_secret();
  const crypto::secret_key zero = crypto::null_skey;
  const crypto::secret_key order = rct::rct2sk(rct::curveOrder());
  const crypto::public_key point = fresh_point();
  crypto::public_key zero_key{};
  crypto::public_key not_a_point = from_hex<crypto::public_key>(
    "0200000000000000000000000000000000000000000000000000000000000000");
  struct row
  {
    const char* what;
    std::uint32_t round;
    const crypto::secret_key* signer;
    std::vector<crypto::public_key> keys;
    const crypto::secret_key* privkey;
    std::string text;
  };
  const row rows[] = {
    {"round 0", 0, &good, {}, &good, "Kex round must be > 0."},
    {"zero signing key", 1, &zero, {}, &good, "Invalid msg signing key."},
    {"signing key l", 2, &order, {point}, &zero, "Invalid msg signing key."},
    {"zero round-1 key", 1, &good, {}, &zero, "Invalid msg privkey."},
    {"round-1 key l", 1, &good, {}, &order, "Invalid msg privkey."},
    {"zero key", 2, &good, {point, zero_key}, &zero, "Pubkey for message was invalid."},
    {"identity key", 3, &good, {identity_key()}, &zero, "Pubkey for message was invalid."},
    {"key outside the subgroup", 2, &good, {outside_subgroup(point)}, &zero,
     "Pubkey for message was not in prime subgroup."},
    {"small-order key", 2, &good, {order_two_point()}, &zero, "Pubkey for message was not in prime subgroup."},
    {"not a point", 2, &good, {not_a_point}, &zero, "ge_frombytes_vartime failed at"},
  };
  log_capture logs("multisig:ERROR");
  for (const row& r : rows)
  {
    try
    {
      multisig::multisig_kex_msg msg(r.round, *r.signer, r.keys, *r.privkey);
      ADD_FAILURE() << r.what << ": accepted";
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_EQ(0u, std::string(e.what()).find(r.text)) << r.what << ": " << e.what();
      if (r.text.rfind("ge_", 0) != 0)
      {
        EXPECT_TRUE(logs.has("multisig|ERROR|" + r.text)) << r.what;
      }
    }
  }
  // Later rounds ignore the private key, round 1 ignores the keys.
  EXPECT_EQ(0u, multisig::multisig_kex_msg(1, good, {zero_key}, good).get_msg_pubkeys().size());
  EXPECT_EQ(1u, multisig::multisig_kex_msg(2, good, {point}, order).get_msg_pubkeys().size());
}

TEST(multisig_kex_msg, reader_refusals)
{
  const crypto::secret_key signer = fresh_secret();
  const crypto::public_key point = fresh_point();
  const std::string round1 = multisig::multisig_kex_msg(1, signer, {}, fresh_secret()).get_msg();
  const std::string round3 = multisig::multisig_kex_msg(3, signer, {point, fresh_point()}, crypto::null_skey).get_msg();
  const std::string p1 = payload_of(round1);
  const std::string p3 = payload_of(round3);
  ASSERT_EQ(128u, p1.size());
  ASSERT_EQ(3, p3[0]);
  const std::string after_round = p3.substr(1);           // count, keys, signer, signature
  const std::string tail = p3.substr(p3.size() - 96);      // signer, signature
  const std::string keys_part = p3.substr(2, 64);

  // Signed by the model over content our writer refuses to produce.
  const std::string zero_hex(64, '0');
  const std::string identity_carried = model_message(2, signer, "-", {point, identity_key()});
  const std::string zero_carried = model_message(2, signer, "-", {crypto::public_key{}});
  const std::string outside_carried = model_message(2, signer, "-", {outside_subgroup(point)});
  std::string with_round1_under_n = "MultisigxV2Rn" + round1.substr(13);
  std::string changed_signature = p3;
  changed_signature[changed_signature.size() - 40] ^= 0x01;
  std::string changed_privkey = p1;
  changed_privkey[3] ^= 0x01;
  std::string changed_sig_byte_round1 = p1;
  changed_sig_byte_round1[100] ^= 0x01;
  const std::string stuffed_identity_signer = varint(2) + varint(0) + bytes_of(identity_key()) + tail.substr(32);
  const std::string stuffed_outside_signer = varint(2) + varint(0) + bytes_of(outside_subgroup(point)) + tail.substr(32);
  const std::string stuffed_zero_signer = varint(2) + varint(0) + std::string(32, '\0') + tail.substr(32);

  struct row
  {
    const char* what;
    std::string text;
    const char* refusal;
  };
  const std::vector<row> rows = {
    {"empty text", "", "Kex message unexpectedly small."},
    {"MultisigV1 alone", "MultisigV1", "Kex message unexpectedly small."},
    {"12 characters", "MultisigxV2R", "Kex message unexpectedly small."},
    {"MultisigV1 and three more", "MultisigV1abc", "V1 multisig kex messages are deprecated (unsafe)."},
    {"MultisigV1 before a valid payload", "MultisigV1" + round1.substr(10),
     "V1 multisig kex messages are deprecated (unsafe)."},
    {"MultisigxV1", "MultisigxV1" + round1.substr(11), "V1 multisig kex messages are deprecated (unsafe)."},
    {"MultisigxV1 and two more", "MultisigxV1zz", "V1 multisig kex messages are deprecated (unsafe)."},
    {"empty round-1 payload", "MultisigxV2R1", "Deserializing kex msg failed."},
    {"empty general payload", "MultisigxV2Rn", "Deserializing kex msg failed."},
    {"bad base58 character", "MultisigxV2R1" + round1.substr(13, 20) + "0" + round1.substr(34),
     "Multisig kex msg decoding error."},
    {"impossible base58 length", round1 + "1", "Multisig kex msg decoding error."},
    {"base58 block overflow", "MultisigxV2R1zzzzzzzzzzz", "Multisig kex msg decoding error."},
    {"unknown magic, bad base58", "MultisigxV3R1" + std::string("0OIl"), "Multisig kex msg decoding error."},
    {"unknown magic", "MultisigxV3R1" + round1.substr(13), "Only v2 multisig kex messages are supported."},
    {"round-1 payload of 127 bytes", "MultisigxV2R1" + tools::base58::encode(p1.substr(0, 127)),
     "Deserializing kex msg failed."},
    {"round-1 payload of 129 bytes", "MultisigxV2R1" + tools::base58::encode(p1 + "x"), "Deserializing kex msg failed."},
    {"round-1 payload under MultisigxV2Rn", with_round1_under_n, "Deserializing kex msg failed."},
    {"general round 1", general_text(varint(1) + after_round),
     "Invalid kex message round (must be > 1 for the general msg type)."},
    {"general round 0", general_text(varint(0) + after_round),
     "Invalid kex message round (must be > 1 for the general msg type)."},
    {"six-byte round", general_text(std::string("\x83\x80\x80\x80\x80\x00", 6) + after_round),
     "Deserializing kex msg failed."},
    {"fifth round byte 16", general_text(std::string("\x83\x80\x80\x80\x10", 5) + after_round),
     "Deserializing kex msg failed."},
    {"zero byte after the first", general_text(std::string("\x83\x00", 2) + after_round),
     "Deserializing kex msg failed."},
    {"count past the bytes", general_text(varint(3) + varint(5) + keys_part + tail), "Deserializing kex msg failed."},
    {"huge count", general_text(varint(3) + varint(UINT64_MAX) + keys_part + tail), "Deserializing kex msg failed."},
    {"key cut short", general_text(varint(3) + varint(2) + keys_part.substr(0, 40)), "Deserializing kex msg failed."},
    {"signature cut short", general_text(p3.substr(0, p3.size() - 1)), "Deserializing kex msg failed."},
    {"trailing byte", general_text(p3 + std::string(1, '\0')), "Deserializing kex msg failed."},
    {"identity key", identity_carried, "Pubkey from message was invalid."},
    {"zero key", zero_carried, "Pubkey from message was invalid."},
    {"non-subgroup key", outside_carried, "Pubkey from message was not in prime subgroup."},
    {"identity signer", general_text(stuffed_identity_signer), "Message signing key was invalid."},
    {"zero signer", general_text(stuffed_zero_signer), "Message signing key was invalid."},
    {"non-subgroup signer", general_text(stuffed_outside_signer), "Message signing key was not in prime subgroup."},
    {"changed round", general_text(varint(4) + after_round), "Multisig kex msg signature invalid."},
    {"large changed round", general_text(varint(0xffffffff) + after_round), "Multisig kex msg signature invalid."},
    {"changed signature", general_text(changed_signature), "Multisig kex msg signature invalid."},
    {"changed round-1 key", "MultisigxV2R1" + tools::base58::encode(changed_privkey),
     "Multisig kex msg signature invalid."},
    {"changed round-1 signature", "MultisigxV2R1" + tools::base58::encode(changed_sig_byte_round1),
     "Multisig kex msg signature invalid."},
  };
  log_capture logs("multisig:ERROR");
  for (const row& r : rows)
  {
    EXPECT_EQ(r.refusal, refusal_of(r.text)) << r.what;
    EXPECT_TRUE(logs.has(std::string("multisig|ERROR|") + r.refusal)) << r.what;
  }

  // A correctly signed general message with no keys is fine.
  EXPECT_EQ("accepted", refusal_of(multisig::multisig_kex_msg(2, signer, {}, crypto::null_skey).get_msg()));
  // Any changed base58 character of a round-1 text is refused, one way or another.
  for (std::size_t at = 13; at < round1.size(); at += 7)
  {
    std::string t = round1;
    t[at] = t[at] == '2' ? '3' : '2';
    EXPECT_NE("accepted", refusal_of(t)) << at;
  }
}

TEST(multisig_kex_msg, texts_pass_both_ways_with_the_model)
{
  const crypto::secret_key signer = fresh_secret();
  const crypto::secret_key contribution = fresh_secret();
  const std::vector<crypto::public_key> keys = {fresh_point(), fresh_point(), fresh_point()};

  // The model's texts parse here.
  const multisig::multisig_kex_msg from_model_1(model_message(1, signer, hex(contribution), {}));
  EXPECT_EQ(1u, from_model_1.get_round());
  EXPECT_EQ(hex(contribution), hex(from_model_1.get_msg_privkey()));
  EXPECT_EQ(hex(public_of(signer)), hex(from_model_1.get_signing_pubkey()));
  const multisig::multisig_kex_msg from_model_n(model_message(200, signer, "-", keys));
  EXPECT_EQ(200u, from_model_n.get_round());
  ASSERT_EQ(3u, from_model_n.get_msg_pubkeys().size());
  for (std::size_t i = 0; i < keys.size(); ++i)
    EXPECT_EQ(hex(keys[i]), hex(from_model_n.get_msg_pubkeys()[i]));

  // Ours check in the model, and a tampered one does not.
  const multisig::multisig_kex_msg ours_1(1, signer, {}, contribution);
  const multisig::multisig_kex_msg ours_n(5, signer, keys, crypto::null_skey);
  std::string tampered = "MultisigxV2Rn" + tools::base58::encode(varint(6) + payload_of(ours_n.get_msg()).substr(1));
  const auto read = model("kex_read " + ours_1.get_msg());
  const std::vector<std::string> expected_1 = {"round 1", "signer " + hex(public_of(signer)),
                                               "privkey " + hex(contribution)};
  EXPECT_EQ(expected_1, read);
  std::vector<std::string> expected_n = {"round 5", "signer " + hex(public_of(signer)), "privkey " + std::string(64, '0')};
  for (const auto& k : keys)
    expected_n.push_back("key " + hex(k));
  EXPECT_EQ(expected_n, model("kex_read " + ours_n.get_msg()));
  EXPECT_EQ(std::vector<std::string>{"refused signature"}, model("kex_read " + tampered));
}
} // namespace kex_test
