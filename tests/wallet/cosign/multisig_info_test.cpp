// Multisig info exchange between the engines of a group: sizes and contents of an export,
// the refusals of the import with their texts, and full key images equal to the model's.
#include <gtest/gtest.h>

#include <cstring>

#include "multisig_setup_support.h"
#include "crypto/chacha.h"
#include "serialization/serialization.h"
#include "wallet/multisig/multisig_info_file.h"
#include "zazorededa_basic/tx_extra.h"

using namespace multisig_setup_test;

namespace multisig_setup_test
{
std::string unhex(const std::string& text)
{
  std::string out;
  EXPECT_TRUE(orvik::from_hex::to_string(out, text));
  return out;
}

std::vector<signer>& finished_group(std::uint32_t m, std::size_t n) { return finished(m, n).members; }

std::vector<std::string> all_shares(std::vector<signer>& group)
{
  std::vector<std::string> shares;
  for (auto& s : group)
  {
    tools::wallet_keys_unlocker unlock(*s.w, s.w->keeps_keys_encrypted(), password());
    for (const auto& k : s.w->get_account().get_keys().m_multisig_keys)
      if (std::find(shares.begin(), shares.end(), hex(k)) == shares.end())
        shares.push_back(hex(k));
  }
  return shares;
}

struct group_output
{
  crypto::public_key tx_key;
  crypto::public_key out_key;
  std::string key_image; // the model's
};

// An output of the group's primary address, with its key image from the model.
group_output model_output(std::vector<signer>& group)
{
  vivero2& w = *group[0].w;
  group_output o;
  o.tx_key = rct::rct2pk(rct::pkGen());
  std::string view;
  {
    tools::wallet_keys_unlocker unlock(w, w.keeps_keys_encrypted(), password());
    view = hex(w.get_account().get_keys().m_view_secret_key);
  }
  std::string args = "composite " + view + " " + hex(o.tx_key) + " 0 " +
                     hex(w.get_account().get_keys().m_account_address.m_spend_public_key) + " 0 0";
  for (const auto& s : all_shares(group))
    args += " " + s;
  const auto lines = model(args);
  EXPECT_EQ(2u, lines.size());
  std::memcpy(&o.out_key, unhex(lines.at(0)).data(), 32);
  o.key_image = lines.at(1);
  return o;
}

void give_output(vivero2& w, const group_output& o)
{
  tools::transfer_details td;
  zazorededa::txout_to_tagged_key out;
  out.key = o.out_key;
  td.m_tx.edit([&](zazorededa::transaction_prefix& p) { p.vout.push_back(zazorededa::tx_out{0, out}); });
  td.m_tx.edit([&](zazorededa::transaction_prefix& p) { zazorededa::add_tx_pub_key_to_extra(p, o.tx_key); });
  td.m_internal_output_index = 0;
  td.m_block_height = 5;
  test_view::transfers(w).push_back(td);
}

void clear_outputs(std::vector<signer>& group)
{
  for (auto& s : group)
  {
    test_view::transfers(*s.w).clear();
    test_view::key_images(*s.w).clear();
    test_view::rescan_info(*s.w).clear();
    test_view::rescan_k(*s.w).clear();
  }
}

std::string export_of(vivero2& w)
{
  tools::wallet_keys_unlocker unlock(w, w.keeps_keys_encrypted(), password());
  return w.export_multisig();
}

std::size_t import_into(vivero2& w, const std::vector<std::string>& files)
{
  tools::wallet_keys_unlocker unlock(w, w.keeps_keys_encrypted(), password());
  return w.import_multisig(files, false);
}

tools::multisig_info_plaintext read_export(vivero2& w, const std::string& file)
{
  tools::multisig_info_plaintext info;
  const std::string plain = w.decrypt_with_view_secret_key(file.substr(23), true);
  EXPECT_EQ("", tools::read_multisig_info_header(plain, info));
  EXPECT_TRUE(tools::read_multisig_info_records(plain, info.records));
  return info;
}

// A file sealed under the group's view key with the given plaintext.
std::string sealed(vivero2& w, const tools::multisig_info_plaintext& info)
{
  std::string plain;
  EXPECT_TRUE(tools::write_multisig_info_plaintext(info, plain));
  return tools::MULTISIG_EXPORT_FILE_MAGIC + w.encrypt_with_view_secret_key(plain, true);
}
} // namespace multisig_setup_test

TEST(multisig_info, export_sizes_and_contents)
{
  auto& g = finished_group(2, 3);
  clear_outputs(g);
  vivero2& w = *g[0].w;
  const std::string empty = export_of(w);
  EXPECT_EQ(192u, empty.size());
  EXPECT_EQ(std::string("Pellar multisig export") + '\x01', empty.substr(0, 23));

  const group_output o = model_output(g);
  give_output(w, o);
  const std::string first = export_of(w);
  const auto info = read_export(w, first);
  ASSERT_EQ(1u, info.records.size());
  tools::wallet_keys_unlocker unlock(w, w.keeps_keys_encrypted(), password());
  EXPECT_EQ(w.get_multisig_signer_public_key(), info.signer);
  EXPECT_EQ(w.get_multisig_signer_public_key(), info.records[0].m_signer);
  EXPECT_EQ(2u, info.records[0].m_partial_key_images.size());
  ASSERT_EQ(4u, info.records[0].m_LR.size());
  const auto& nonces = test_view::transfers(w)[0].m_multisig_k;
  ASSERT_EQ(4u, nonces.size());
  for (std::size_t j = 0; j < 4; ++j)
  {
    EXPECT_EQ(rct::scalarmultBase(nonces[j]), info.records[0].m_LR[j].m_L);
    EXPECT_EQ(model("lr " + hex(nonces[j]) + " " + hex(o.out_key)).at(1), hex(info.records[0].m_LR[j].m_R));
  }
  // Each share's partial image against the model.
  for (std::size_t i = 0; i < 2; ++i)
    EXPECT_EQ(model("image " + hex(w.get_account().get_keys().m_multisig_keys[i]) + " " + hex(o.out_key)).at(0),
              hex(info.records[0].m_partial_key_images[i]));

  // The model checks the envelope, deciphers the file and reads the same fields.
  {
    crypto::chacha_key cipher;
    crypto::generate_chacha_key(&w.get_account().get_keys().m_view_secret_key, sizeof(crypto::secret_key), cipher, 1);
    std::vector<std::string> expected{"spend " + hex(info.spend_public_key), "view " + hex(info.view_public_key),
                                      "signer " + hex(info.signer), "record " + hex(info.signer) + " 4 2"};
    for (const auto& lr : info.records[0].m_LR)
    {
      expected.push_back("L " + hex(lr.m_L));
      expected.push_back("R " + hex(lr.m_R));
    }
    for (const auto& im : info.records[0].m_partial_key_images)
      expected.push_back("image " + hex(im));
    EXPECT_EQ(expected, model("info " + hex(cipher) + " " +
                              hex(w.get_account().get_keys().m_account_address.m_view_public_key) + " " +
                              orvik::to_hex::string({reinterpret_cast<const std::uint8_t*>(first.data()), first.size()})));
    EXPECT_EQ(hex(w.get_account().get_keys().m_account_address.m_spend_public_key), hex(info.spend_public_key));
  }

  // A new export voids the old pairs.
  const auto again = read_export(w, export_of(w));
  std::unordered_set<rct::key> old_L;
  for (const auto& lr : info.records[0].m_LR)
    old_L.insert(lr.m_L);
  for (const auto& lr : again.records[0].m_LR)
    EXPECT_EQ(0u, old_L.count(lr.m_L));
  rct::key k;
  EXPECT_TRUE(contains(what_of([&] { w.get_multisig_k(0, old_L, k); }), "stale data"));

  // A 2/2 wallet exports two pairs per output.
  auto& g2 = finished_group(2, 2);
  clear_outputs(g2);
  give_output(*g2[0].w, model_output(g2));
  EXPECT_EQ(2u, read_export(*g2[0].w, export_of(*g2[0].w)).records[0].m_LR.size());
}

TEST(multisig_info, import_completes_key_images_as_the_model)
{
  auto& g = finished_group(2, 3);
  clear_outputs(g);
  const group_output o = model_output(g);
  std::vector<std::string> files;
  for (auto& s : g)
  {
    give_output(*s.w, o);
    test_view::transfers(*s.w)[0].m_key_image_partial = false;
  }
  for (auto& s : g)
    files.push_back(export_of(*s.w));
  for (std::size_t i = 0; i < g.size(); ++i)
  {
    vivero2& w = *g[i].w;
    // One other signer is enough for 2/3; this wallet's own file is skipped.
    EXPECT_EQ(1u, import_into(w, {files[i], files[(i + 1) % 3]}));
    const auto& td = test_view::transfers(w)[0];
    EXPECT_EQ(o.key_image, hex(td.m_key_image)) << "signer " << i;
    EXPECT_TRUE(td.m_key_image_known);
    EXPECT_FALSE(td.m_key_image_partial);
    EXPECT_EQ(1u, td.m_multisig_info.size());
    EXPECT_EQ(0u, test_view::key_images(w).at(td.m_key_image));
  }
}

TEST(multisig_info, import_refusals_leave_no_held_data)
{
  auto& g = finished_group(2, 3);
  clear_outputs(g);
  const group_output o = model_output(g);
  for (auto& s : g)
    give_output(*s.w, o);
  vivero2& w = *g[0].w;
  const std::string own = export_of(w), other = export_of(*g[1].w), third = export_of(*g[2].w);
  auto plain = read_export(w, other);
  std::string v2 = other;
  v2[22] = '\x02';
  std::string flipped = other;
  flipped[40] ^= 1;
  auto other_account = plain;
  other_account.spend_public_key = rct::rct2pk(rct::pkGen());
  auto mixed = plain;
  {
    tools::wallet_keys_unlocker unlock(*g[2].w, g[2].w->keeps_keys_encrypted(), password());
    mixed.records[0].m_signer = g[2].w->get_multisig_signer_public_key();
  }
  auto stranger = plain;
  stranger.signer = stranger.records[0].m_signer = rct::rct2pk(rct::pkGen());
  auto stranger_records = plain;
  stranger_records.records[0].m_signer = rct::rct2pk(rct::pkGen());
  auto off_group = plain;
  off_group.records[0].m_partial_key_images[0] = [] {
    // A point of order 8 times a generator: not in the prime subgroup.
    crypto::key_image ki;
    const std::string torsion = unhex("26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05");
    std::memcpy(&ki, torsion.data(), 32);
    return ki;
  }();
  std::string short_plain;
  {
    std::string p;
    tools::write_multisig_info_plaintext(plain, p);
    short_plain = tools::MULTISIG_EXPORT_FILE_MAGIC + w.encrypt_with_view_secret_key(p.substr(0, 95), true);
  }
  std::string bad_records;
  {
    std::string p;
    tools::write_multisig_info_plaintext(plain, p);
    bad_records = tools::MULTISIG_EXPORT_FILE_MAGIC + w.encrypt_with_view_secret_key(p + "x", true);
  }
  // A record count cut short by the end of the plaintext: not a second form of no records.
  std::string cut_count;
  {
    std::string p;
    tools::write_multisig_info_plaintext(plain, p);
    cut_count = tools::MULTISIG_EXPORT_FILE_MAGIC + w.encrypt_with_view_secret_key(p.substr(0, 96) + "\x80\x80", true);
  }
  struct refusal
  {
    const char* what;
    std::vector<std::string> files;
    std::string text;
  };
  const refusal cases[] = {
    {"own file only", {own}, "Wrong number of multisig sources"},
    {"version 0x02", {v2}, "Bad multisig info file magic in "},
    {"magic cut", {other.substr(0, 20)}, "Bad multisig info file magic in "},
    {"cut envelope", {other.substr(0, 23 + 60)}, "Unexpected ciphertext size"},
    {"changed byte", {flipped}, "Failed to authenticate ciphertext"},
    {"another group", {sealed(w, other_account)}, "Multisig info is for a different account"},
    {"short plaintext", {short_plain}, "Bad data size"},
    {"trailing byte", {bad_records}, "Failed to load output data"},
    {"record count cut short", {cut_count}, "Failed to load output data"},
    {"records of another signer", {sealed(w, mixed)}, "Mismatched signers in imported multisig info"},
    {"records of a stranger", {sealed(w, stranger)}, "Signer is not a member of this multisig wallet"},
    {"a member's header over a stranger's records", {sealed(w, stranger_records)},
     "Signer is not a member of this multisig wallet"},
    {"point off the subgroup", {sealed(w, off_group)}, "Multisig partial key image is not in the main subgroup"},
    {"good file then a bad one", {third, flipped}, "Failed to authenticate ciphertext"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(contains(what_of([&] { import_into(w, c.files); }), c.text)) << what_of([&] { import_into(w, c.files); });
    EXPECT_TRUE(test_view::rescan_info(w).empty());
    EXPECT_TRUE(test_view::rescan_k(w).empty());
  }
  // The same other file twice counts once.
  test_view::transfers(w)[0].m_key_image_partial = false;
  EXPECT_EQ(1u, import_into(w, {other, other}));
  EXPECT_EQ(1u, test_view::rescan_info(w).size());
  // A mixed file would have counted B twice: now the second is refused or skipped.
  EXPECT_EQ("Wallet is not multisig", what_of([&] { make_signer("").w->import_multisig({other}, false); }));
}

TEST(multisig_info, three_of_three_cuts_to_the_shortest_list_whatever_the_order)
{
  auto& g = finished_group(3, 3);
  clear_outputs(g);
  std::vector<group_output> outputs;
  for (int i = 0; i < 7; ++i)
    outputs.push_back(model_output(g));
  for (int i = 0; i < 6; ++i)
    give_output(*g[0].w, outputs[i]);
  for (int i = 0; i < 5; ++i)
    give_output(*g[1].w, outputs[i]);
  for (int i = 0; i < 7; ++i)
    give_output(*g[2].w, outputs[i]);
  for (auto& s : g)
    for (auto& td : test_view::transfers(*s.w))
      td.m_key_image_partial = false;
  const std::string b = export_of(*g[1].w), c = export_of(*g[2].w);
  vivero2& w = *g[0].w;
  EXPECT_EQ(5u, import_into(w, {b, c}));
  EXPECT_EQ(2u, test_view::rescan_info(w).size());
  for (const auto& list : test_view::rescan_info(w))
    EXPECT_EQ(5u, list.size());
  std::vector<std::vector<std::string>> seen;
  for (int i = 0; i < 6; ++i)
  {
    const auto& td = test_view::transfers(w)[i];
    EXPECT_EQ(i < 5 ? 2u : 0u, td.m_multisig_info.size());
    if (i < 5)
    {
      EXPECT_EQ(outputs[i].key_image, hex(td.m_key_image)) << i;
    }
    std::vector<std::string> records;
    for (const auto& r : td.m_multisig_info)
      records.push_back(hex(r.m_signer));
    seen.push_back(records);
  }
  // The other order gives the same records.
  test_view::rescan_info(w).clear();
  test_view::rescan_k(w).clear();
  EXPECT_EQ(5u, import_into(w, {c, b}));
  for (int i = 0; i < 5; ++i)
  {
    const auto& td = test_view::transfers(w)[i];
    std::vector<std::string> records;
    for (const auto& r : td.m_multisig_info)
      records.push_back(hex(r.m_signer));
    EXPECT_EQ(seen[i], records);
    EXPECT_TRUE(std::is_sorted(records.begin(), records.end()));
  }
}
