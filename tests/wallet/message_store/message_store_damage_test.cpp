// Damaged store files. The cipher has no tag and flips the plain bit under a flipped
// cipher bit, so a damaged file may still parse; every damaged form below must be
// refused as damaged whatever keys and addresses the store holds, and the undamaged one
// must open.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/files_support.h"
#include "crypto/crypto.h"
#include "message_store_support.h"
#include "wallet/errors/wallet_errors.h"
#include "wallet/message_store/message_store.h"

namespace
{
using mms::message_store_test_access;

// Stores drawn afresh; each damaged form is tried on every one of them.
constexpr std::size_t STORES = 300;
// Of those, the first few go through the whole file as well: each read costs a slow hash.
constexpr std::size_t STORES_AS_FILES = 3;

std::uint32_t below(std::uint32_t n)
{
  return mms_test::random_bytes<std::uint32_t>() % n;
}

std::string random_text(std::size_t size)
{
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  for (std::size_t i = 0; i < size; ++i)
    out += letters[below(sizeof(letters) - 1)];
  return out;
}

// A wallet's state with a random view key and address on one of the named networks. No
// store file: init and the messages write nothing.
mms::multisig_wallet_state random_state()
{
  static const zazorededa::network_type networks[] = {zazorededa::MAINNET, zazorededa::TESTNET, zazorededa::STAGENET};
  mms::multisig_wallet_state state = mms_test::state_for(mms_test::random_bytes<crypto::secret_key>());
  state.address = mms_test::random_address();
  state.nettype = networks[below(3)];
  return state;
}

// An M/N store as "mms init" and "mms signer" make it, the counts in the range the
// command takes, with a few messages.
mms::store_contents made_store(const mms::multisig_wallet_state& state)
{
  mms::message_store s(nullptr);
  const std::uint32_t n = 2 + below(15);
  const std::uint32_t m = 1 + below(n);
  s.init(state, "me" + random_text(below(8)), "BM-" + random_text(1 + below(30)), n, m);
  for (std::uint32_t i = 1; i < n; ++i)
    s.set_signer(state, i, random_text(1 + below(12)), "BM-" + random_text(1 + below(30)), mms_test::random_address());
  for (std::uint32_t k = below(4); k > 0; --k)
    s.add_message(state, 1 + below(n - 1), mms::message_type::note, mms::message_direction::out,
                  random_text(below(200)));
  return message_store_test_access::contents(s);
}

std::string plain_of(const mms::store_contents& c)
{
  std::string out;
  EXPECT_TRUE(mms::write_store_contents(c, out));
  return out;
}

// The place of one bool byte in the payload: where the payload of the store with that
// bool turned over differs.
template <typename Turn>
std::size_t bool_byte_at(const mms::store_contents& c, Turn turn)
{
  mms::store_contents turned = c;
  turn(turned);
  const std::string a = plain_of(c);
  const std::string b = plain_of(turned);
  EXPECT_EQ(a.size(), b.size());
  std::size_t at = 0;
  while (at < a.size() && a[at] == b[at])
    ++at;
  EXPECT_LT(at, a.size());
  return at;
}

// A bool byte of 2 to 255.
std::string with_byte(std::string plain, std::size_t at)
{
  plain[at] = static_cast<char>(2 + below(254));
  return plain;
}

std::uint32_t some_other_signer(const mms::store_contents& c)
{
  return 1 + below(c.num_authorized_signers - 1);
}

struct damaged_form
{
  const char* name;
  std::string (*damage)(mms::store_contents c, std::string plain);
};

const std::vector<damaged_form>& damaged_forms()
{
  static const std::vector<damaged_form> forms = {
    {"authorized count one more", [](mms::store_contents c, std::string) {
       ++c.num_authorized_signers;
       return plain_of(c);
     }},
    {"authorized count one less", [](mms::store_contents c, std::string) {
       --c.num_authorized_signers;
       return plain_of(c);
     }},
    {"authorized count zero", [](mms::store_contents c, std::string) {
       c.num_authorized_signers = 0;
       return plain_of(c);
     }},
    {"required count zero", [](mms::store_contents c, std::string) {
       c.num_required_signers = 0;
       return plain_of(c);
     }},
    {"required count above authorized", [](mms::store_contents c, std::string) {
       c.num_required_signers = c.num_authorized_signers + 1 + below(4);
       return plain_of(c);
     }},
    {"a signer dropped from the list", [](mms::store_contents c, std::string) {
       c.signers.pop_back();
       return plain_of(c);
     }},
    {"a signer added to the list", [](mms::store_contents c, std::string) {
       c.signers.push_back(c.signers.back());
       return plain_of(c);
     }},
    {"unknown network type", [](mms::store_contents c, std::string) {
       c.nettype = static_cast<zazorededa::network_type>(4 + below(251));
       return plain_of(c);
     }},
    // The store's network is the wallet's from "mms init" on.
    {"another network than the wallet's", [](mms::store_contents c, std::string) {
       static const zazorededa::network_type networks[] = {zazorededa::MAINNET, zazorededa::TESTNET,
                                                           zazorededa::STAGENET, zazorededa::FAKECHAIN,
                                                           zazorededa::UNDEFINED};
       const zazorededa::network_type own = c.nettype;
       while (c.nettype == own)
         c.nettype = networks[below(5)];
       return plain_of(c);
     }},
    // Only "mms init" makes a store active, and nothing makes it inactive again.
    {"inactive with its signers", [](mms::store_contents c, std::string) {
       c.active = false;
       return plain_of(c);
     }},
    {"inactive 0/0 holding messages", [](mms::store_contents c, std::string) {
       c.active = false;
       c.num_authorized_signers = c.num_required_signers = 0;
       c.signers.clear();
       c.messages.emplace_back();
       c.messages.back().id = c.next_message_id;
       return plain_of(c);
     }},
    {"two signers are this wallet", [](mms::store_contents c, std::string) {
       c.signers[some_other_signer(c)].me = true;
       return plain_of(c);
     }},
    {"active byte of 2 to 255", [](mms::store_contents c, std::string plain) {
       return with_byte(plain, bool_byte_at(c, [](mms::store_contents& t) { t.active = !t.active; }));
     }},
    {"auto-send byte of 2 to 255", [](mms::store_contents c, std::string plain) {
       return with_byte(plain, bool_byte_at(c, [](mms::store_contents& t) { t.auto_send = !t.auto_send; }));
     }},
    {"another signer's me byte of 2 to 255", [](mms::store_contents c, std::string plain) {
       const std::uint32_t i = some_other_signer(c);
       return with_byte(plain, bool_byte_at(c, [i](mms::store_contents& t) { t.signers[i].me = !t.signers[i].me; }));
     }},
    {"a signer's address-known byte of 2 to 255", [](mms::store_contents c, std::string plain) {
       const std::uint32_t i = below(c.num_authorized_signers);
       return with_byte(plain, bool_byte_at(c, [i](mms::store_contents& t) {
                          t.signers[i].pellar_address_known = !t.signers[i].pellar_address_known;
                        }));
     }},
    {"a signer's auto-config byte of 2 to 255", [](mms::store_contents c, std::string plain) {
       const std::uint32_t i = below(c.num_authorized_signers);
       return with_byte(plain, bool_byte_at(c, [i](mms::store_contents& t) {
                          t.signers[i].auto_config_running = !t.signers[i].auto_config_running;
                        }));
     }},
    // The record version grows a byte and the rest is read one byte off.
    {"top bit of the first byte flipped", [](mms::store_contents, std::string plain) {
       plain[0] = static_cast<char>(plain[0] ^ 0x80);
       return plain;
     }},
    {"trailing bytes", [](mms::store_contents, std::string plain) {
       return plain + random_text(1 + below(8));
     }},
    {"truncated", [](mms::store_contents, std::string plain) {
       return plain.substr(0, below(static_cast<std::uint32_t>(plain.size())));
     }},
  };
  return forms;
}

// The stream cipher lets the damage be made without the key: the changed plain bytes are
// the changed cipher bytes, and bytes past the old end decipher to something, which is all
// a trailing byte needs.
std::string damaged_file(const std::string& file_bytes, const std::string& plain, const std::string& damaged)
{
  mms::file_data envelope;
  EXPECT_TRUE(mms::parse_file_data(file_bytes, envelope));
  std::string cipher = damaged;
  for (std::size_t i = 0; i < cipher.size() && i < plain.size(); ++i)
    cipher[i] = static_cast<char>(envelope.encrypted_data[i] ^ plain[i] ^ damaged[i]);
  envelope.encrypted_data = cipher;
  std::string out;
  EXPECT_TRUE(mms::write_file_data(envelope, out));
  return out;
}

void put(const std::string& path, const std::string& bytes)
{
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string taken(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(message_store_damage, every_damaged_form_of_fresh_stores_is_refused)
{
  files_test::temp_dir dir;
  const std::string file = dir.path + "/w.mms";
  const std::string damaged_reason = "its content does not decrypt to a message store under this wallet's key";
  for (std::size_t n = 0; n < STORES; ++n)
  {
    const mms::multisig_wallet_state state = random_state();
    const mms::store_contents made = made_store(state);
    const std::string plain = plain_of(made);
    SCOPED_TRACE("store " + std::to_string(n) + ", " + std::to_string(made.num_required_signers) + "/" +
                 std::to_string(made.num_authorized_signers));
    mms::store_contents read;
    ASSERT_TRUE(mms::parse_store_contents(plain, state.nettype, read));
    ASSERT_TRUE(mms_test::same_contents(read, made));

    const bool as_file = n < STORES_AS_FILES;
    std::string good_file;
    if (as_file)
    {
      mms::message_store writer(nullptr);
      message_store_test_access::fill(writer, made);
      writer.write_to_file(state, file);
      good_file = taken(file);
      mms::message_store opened(nullptr);
      opened.read_from_file(state, file, false);
      EXPECT_TRUE(mms_test::same_contents(message_store_test_access::contents(opened), made));
    }

    for (const damaged_form& form : damaged_forms())
    {
      SCOPED_TRACE(form.name);
      const std::string damaged = form.damage(made, plain);
      ASSERT_NE(damaged, plain);
      mms::store_contents c;
      EXPECT_FALSE(mms::parse_store_contents(damaged, state.nettype, c));
      if (!as_file)
        continue;
      put(file, damaged_file(good_file, plain, damaged));
      for (bool older_forms : {false, true})
      {
        mms::message_store s(nullptr);
        EXPECT_THROW(s.read_from_file(state, file, older_forms), tools::error::file_read_error);
        EXPECT_FALSE(s.get_active());
        EXPECT_EQ(s.get_unreadable_file(), file);
        EXPECT_EQ(s.get_unreadable_reason(), damaged_reason);
        EXPECT_TRUE(s.get_file_name().empty());
      }
    }
  }
}

// A store never initialised is 0/0 with no signers and no network yet, and opens as such
// in a wallet of any network, from its payload and from its file.
TEST(message_store_damage, a_store_never_initialised_opens)
{
  files_test::temp_dir dir;
  const std::string file = dir.path + "/w.mms";
  for (const zazorededa::network_type wallet :
       {zazorededa::MAINNET, zazorededa::TESTNET, zazorededa::STAGENET, zazorededa::FAKECHAIN})
  {
    SCOPED_TRACE(static_cast<int>(wallet));
    mms::store_contents read;
    ASSERT_TRUE(mms::parse_store_contents(plain_of(mms::store_contents()), wallet, read));
    EXPECT_FALSE(read.active);
    EXPECT_EQ(read.num_authorized_signers, 0u);
    EXPECT_EQ(read.num_required_signers, 0u);
    EXPECT_EQ(read.nettype, zazorededa::UNDEFINED);
    // Active, it is not one the code makes.
    mms::store_contents active;
    active.active = true;
    active.nettype = wallet;
    EXPECT_FALSE(mms::parse_store_contents(plain_of(active), wallet, read));

    mms::multisig_wallet_state state = random_state();
    state.nettype = wallet;
    mms::message_store never(nullptr);
    never.write_to_file(state, file);
    mms::message_store opened(nullptr);
    opened.read_from_file(state, file, false);
    EXPECT_FALSE(opened.get_active());
    EXPECT_EQ(opened.get_file_name(), file);
    EXPECT_TRUE(opened.get_unreadable_file().empty());
  }
}
} // namespace
