// Multisig spending between separate engines with their own files: the proposer builds a
// transaction from outputs whose key images came from the info exchange, writes the set
// file, and the others read it, sign it in turn and pass it on as bytes. Finished
// transactions are checked by our verifier and by the Python checker of ring signatures;
// the set reader's refusals and the signer's refusals are tables.
#include <gtest/gtest.h>

#include <sodium.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "daemon_standin/standin_server.h"
#include "log_capture.h"
#include "multisig_setup_support.h"
#include "ringct/rctSigs.h"
#include "../support/rpc_client_rig.h"
#include "sig_test_util.h"
#include "../support/test_view.h"
#include "wallet/errors/wallet_errors.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace
{
using namespace multisig_setup_test;
using test_view = tools::vivero2::test_view;
using tools::multisig_tx_set;
using tools::pending_tx;
using ring_t = std::vector<tools::ring_member_entry>;

const std::string SET_HEAD = std::string("Pellar multisig unsigned tx set") + '\x01';

// Answers the fork questions of a proposer: every fork is in force.
struct fork_standin
{
  daemon_standin::standin_server server{{}, {}};
  fork_standin()
  {
    std::string error;
    if (!server.start(error))
      throw std::runtime_error("stand-in did not start: " + error);
    server.script().add_method_reply("get_info", rpc_client_test::reply({{"height", std::uint64_t(500000)},
                                                                          {"target_height", std::uint64_t(500000)}}));
    server.script().add_method_reply("hard_fork_info",
                                     rpc_client_test::reply({{"earliest_height", std::uint64_t(1)}}));
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(server.port()); }
};

fork_standin& forks()
{
  static fork_standin s;
  return s;
}

std::string unhex(const std::string& text)
{
  std::string out;
  EXPECT_TRUE(orvik::from_hex::to_string(out, text));
  return out;
}

struct owned
{
  tools::transfer_details td;
  ring_t ring;
};

// One output of the group's primary address with its key from the model, an amount and
// mask, and a ring of four with decoys of random keys and commitments, the real member at
// real_position.
owned model_owned_output(std::vector<signer>& group, std::uint64_t amount, std::uint64_t global_index,
                         std::uint64_t real_position)
{
  vivero2& w = *group[0].w;
  const crypto::public_key tx_key = rct::rct2pk(rct::pkGen());
  std::string args;
  {
    tools::wallet_keys_unlocker unlock(w, w.keeps_keys_encrypted(), password());
    args = "composite " + hex(w.get_account().get_keys().m_view_secret_key) + " " + hex(tx_key) + " 0 " +
           hex(w.get_account().get_keys().m_account_address.m_spend_public_key) + " 0 0";
  }
  std::vector<std::string> shares;
  for (auto& s : group)
  {
    tools::wallet_keys_unlocker unlock(*s.w, s.w->keeps_keys_encrypted(), password());
    for (const auto& k : s.w->get_account().get_keys().m_multisig_keys)
      if (std::find(shares.begin(), shares.end(), hex(k)) == shares.end())
        shares.push_back(hex(k));
  }
  for (const auto& s : shares)
    args += " " + s;
  const auto lines = model(args);
  EXPECT_EQ(2u, lines.size());
  owned o;
  crypto::public_key out_key;
  std::memcpy(&out_key, unhex(lines.at(0)).data(), 32);
  zazorededa::txout_to_tagged_key out;
  out.key = out_key;
  o.td.m_tx.edit([&](zazorededa::transaction_prefix& p) { p.vout.push_back(zazorededa::tx_out{0, out}); });
  o.td.m_tx.edit([&](zazorededa::transaction_prefix& p) { zazorededa::add_tx_pub_key_to_extra(p, tx_key); });
  o.td.m_internal_output_index = 0;
  o.td.m_global_output_index = global_index;
  o.td.m_block_height = 5;
  o.td.m_amount = amount;
  o.td.m_mask = rct::skGen();
  o.td.m_rct = true;
  for (std::uint64_t g = global_index - real_position; g <= global_index - real_position + 3; ++g)
    o.ring.emplace_back(g, g == global_index ? out_key : rct::rct2pk(rct::pkGen()),
                        g == global_index ? rct::commit(amount, o.td.m_mask) : rct::pkGen());
  return o;
}

std::string export_of(vivero2& w)
{
  tools::wallet_keys_unlocker unlock(w, w.keeps_keys_encrypted(), password());
  return w.export_multisig();
}

// Every member hands its export to the members in `to` (all when empty).
void exchange_info(std::vector<signer>& group, const std::vector<std::size_t>& from = {})
{
  std::vector<std::string> files;
  for (auto& s : group)
    files.push_back(export_of(*s.w));
  for (std::size_t i = 0; i < group.size(); ++i)
  {
    std::vector<std::string> others_files;
    for (std::size_t j = 0; j < group.size(); ++j)
      if (j != i && (from.empty() || std::find(from.begin(), from.end(), j) != from.end()))
        others_files.push_back(files[j]);
    if (others_files.empty())
      continue;
    // No chain here: what a refresh would apply from the last import is dropped.
    test_view::rescan_info(*group[i].w).clear();
    test_view::rescan_k(*group[i].w).clear();
    tools::wallet_keys_unlocker unlock(*group[i].w, group[i].w->keeps_keys_encrypted(), password());
    group[i].w->import_multisig(others_files, false);
  }
}

// A group of separate wallets with files, each holding the same outputs.
struct funded_group
{
  files_test::temp_dir dir;
  std::vector<signer> g;
  std::vector<ring_t> rings;
  std::uint32_t m;

  funded_group(std::uint32_t threshold, std::size_t n, std::size_t outputs) : m(threshold)
  {
    g = make_group(n, dir.path);
    set_up(g, m);
    for (std::size_t k = 0; k < outputs; ++k)
    {
      // Real members at different ring positions: inputs matched to the wrong ring fail.
      const owned o = model_owned_output(g, 5000000000ull + k, 100 + 10 * k, (2 + 3 * k) % 4);
      rings.push_back(o.ring);
      for (auto& s : g)
        test_view::transfers(*s.w).push_back(o.td);
    }
    for (auto& s : g)
      if (!s.w->init(forks().address(), boost::none, "", 0, true, rpc_client_test::plain))
        throw std::runtime_error("init failed");
  }
  vivero2& w(std::size_t i) { return *g[i].w; }
  crypto::public_key signer_key(std::size_t i)
  {
    tools::wallet_keys_unlocker unlock(w(i), w(i).keeps_keys_encrypted(), password());
    return w(i).get_multisig_signer_public_key();
  }

  // Member `by` proposes 1 TVRL-ish to a stranger from the given outputs; the set file.
  std::string propose(std::size_t by, const std::vector<std::uint64_t>& selected, pending_tx* out = nullptr)
  {
    static const zazorededa::account_public_address stranger = [] {
      zazorededa::account_base a;
      a.generate();
      return a.get_keys().m_account_address;
    }();
    zazorededa::tx_destination_entry d;
    d.amount = 1000000000;
    d.addr = stranger;
    std::vector<ring_t> chosen;
    for (const auto idx : selected)
      chosen.push_back(rings.at(idx));
    tools::wallet_keys_unlocker unlock(w(by), w(by).keeps_keys_encrypted(), password());
    const pending_tx ptx = test_view::propose(w(by), {d}, selected, chosen, 30000000);
    if (out)
      *out = ptx;
    return w(by).save_multisig_tx(std::vector<pending_tx>{ptx});
  }

  multisig_tx_set read(std::size_t by, const std::string& file)
  {
    multisig_tx_set set;
    EXPECT_TRUE(w(by).load_multisig_tx(file, set));
    return set;
  }

  // Member `by` signs the set file; the new file and the completed ids.
  std::string sign(std::size_t by, const std::string& file, std::vector<crypto::hash>& ids)
  {
    multisig_tx_set set = read(by, file);
    tools::wallet_keys_unlocker unlock(w(by), w(by).keeps_keys_encrypted(), password());
    EXPECT_TRUE(w(by).sign_multisig_tx(set, ids));
    return w(by).save_multisig_tx(set);
  }
};

// The set's plaintext as the group reads it, and a file sealed around a changed one.
multisig_tx_set plain_set(vivero2& w, const std::string& file)
{
  multisig_tx_set set;
  EXPECT_TRUE(tools::read_exchange_payload(w.decrypt_with_view_secret_key(file.substr(32), true), set));
  return set;
}
std::string sealed(vivero2& w, const multisig_tx_set& set, const std::string& tail = "")
{
  std::string plain;
  EXPECT_TRUE(tools::write_exchange_payload(set, plain));
  return SET_HEAD + w.encrypt_with_view_secret_key(plain + tail, true);
}

// The finished transaction after a trip through its encoding, verified whole by our
// verifier and its CLSAGs by the Python checker; rings taken in the inputs' order.
bool verifies(const zazorededa::transaction& tx, const std::vector<zazorededa::tx_source_entry>& sources)
{
  zazorededa::transaction back;
  if (!zazorededa::parse_and_validate_tx_from_blob(zazorededa::tx_to_blob(tx), back))
    return false;
  rct::rctSig& rv = back.rct_signatures;
  rv.message = rct::to_key(zazorededa::get_transaction_prefix_hash(back));
  rv.mixRing.clear();
  for (std::size_t i = 0; i < back.vin.size(); ++i)
  {
    const crypto::key_image& image = std::get<zazorededa::txin_to_key>(back.vin[i]).k_image;
    const auto src = std::find_if(sources.begin(), sources.end(), [&](const zazorededa::tx_source_entry& s) {
      return std::memcmp(&s.multisig_data.ki, &image, 32) == 0;
    });
    if (src == sources.end())
      return false;
    rv.mixRing.emplace_back();
    for (const auto& m : src->outputs)
      rv.mixRing.back().push_back(m.second);
    rv.p.CLSAGs.at(i).I = rct::to_key(image);
  }
  const bool ours = rct::verRctSemanticsSimple(rv) && rct::verRctNonSemanticsSimple(rv);
  const rct::key message = rct::get_pre_mlsag_hash(rv, hw::get_device("default"));
  bool python = true;
  for (std::size_t i = 0; i < rv.p.CLSAGs.size(); ++i)
    python = python && sig_test::python_check(
                         sig_test::clsag_words(message, rv.p.CLSAGs[i], rv.mixRing[i], rv.p.pseudoOuts[i]));
  EXPECT_EQ(ours, python) << "our verifier and the Python checker disagree";
  return ours && python;
}

bool all_nonces_zero(const multisig_tx_set& set)
{
  for (const auto& ptx : set.m_ptx)
    for (const auto& src : ptx.construction_data.sources)
      if (!(src.multisig_data.k == rct::Z))
        return false;
  return true;
}

std::string refusal_of(vivero2& w, multisig_tx_set set)
{
  tools::wallet_keys_unlocker unlock(w, w.keeps_keys_encrypted(), password());
  std::vector<crypto::hash> ids;
  return what_of([&] { w.sign_multisig_tx(set, ids); });
}

struct signing : ::testing::Test
{
  static void SetUpTestSuite() { ASSERT_GE(sodium_init(), 0); }
};

// Shared by the cases that only read: a 2/3 group with info from everybody.
funded_group& group23()
{
  static funded_group g(2, 3, 2);
  static bool exchanged = false;
  if (!exchanged)
  {
    exchange_info(g.g);
    exchanged = true;
  }
  return g;
}
} // namespace

TEST_F(signing, two_of_three_proposal_signing_and_refusals)
{
  funded_group& g = group23();
  const auto key_of = [&](std::size_t i) { return g.signer_key(i); };

  // Two attempts, each leaving out one co-signer; the proposer's shares already applied.
  // Chosen in ascending key-image order, which the builder's sort always reverses.
  const auto& outputs = test_view::transfers(g.w(0));
  const std::vector<std::uint64_t> chosen =
    std::memcmp(&outputs[0].m_key_image, &outputs[1].m_key_image, 32) < 0 ? std::vector<std::uint64_t>{0, 1}
                                                                          : std::vector<std::uint64_t>{1, 0};
  pending_tx ptx;
  const std::string proposal = g.propose(0, chosen, &ptx);
  ASSERT_FALSE(proposal.empty());
  EXPECT_EQ((std::vector<std::uint64_t>{chosen[1], chosen[0]}), ptx.selected_transfers) << "inputs follow the sort";
  EXPECT_EQ(ptx.selected_transfers, ptx.construction_data.selected_transfers);
  EXPECT_EQ(SET_HEAD, proposal.substr(0, 32));
  ASSERT_EQ(2u, ptx.multisig_sigs.size());
  EXPECT_EQ((std::unordered_set<crypto::public_key>{key_of(1)}), ptx.multisig_sigs[0].ignore);
  EXPECT_EQ((std::unordered_set<crypto::public_key>{key_of(2)}), ptx.multisig_sigs[1].ignore);
  for (const auto& sig : ptx.multisig_sigs)
  {
    EXPECT_EQ(2u, sig.signing_keys.size());
    EXPECT_EQ(4u, sig.used_L.size()) << "one co-signer pair per nonce of each of two inputs";
    ASSERT_EQ(2u, sig.total_alpha_G.size());
    EXPECT_EQ(2u, sig.total_alpha_G[0].size());
  }
  const multisig_tx_set written = plain_set(g.w(1), proposal);
  EXPECT_TRUE(all_nonces_zero(written)) << "a written set holds no secret nonce";
  EXPECT_EQ((std::unordered_set<crypto::public_key>{key_of(0)}), written.m_signers);
  EXPECT_TRUE(test_view::transfers(g.w(0))[0].m_multisig_k.empty())
    << "the proposer's own nonces of the spent outputs are wiped";

  // The signer's refusals, each leaving the set as it was.
  const multisig_tx_set proposed = g.read(1, proposal);
  {
    multisig_tx_set none = proposed;
    none.m_ptx.clear();
    multisig_tx_set crowded = proposed;
    crowded.m_signers.insert(rct::rct2pk(rct::pkGen()));
    crowded.m_signers.insert(rct::rct2pk(rct::pkGen()));
    multisig_tx_set full = proposed;
    full.m_signers.insert(rct::rct2pk(rct::pkGen()));
    multisig_tx_set unsigned_attempts = proposed;
    unsigned_attempts.m_ptx[0].multisig_sigs.clear();
    multisig_tx_set altered = proposed;
    altered.m_ptx[0].tx.rct_signatures.p.pseudoOuts[0] = rct::pkGen();
    const multisig_tx_set own = g.read(0, proposal);
    const struct
    {
      const char* name;
      std::size_t signer;
      const multisig_tx_set& set;
      const char* text;
    } rows[] = {
      {"no transactions", 1, none, "No tx found"},
      {"the proposer's own set", 0, own, "Transaction already signed by this private key"},
      {"three signer keys", 1, crowded, "Transaction was signed by too many signers"},
      {"two signer keys", 1, full, "Transaction is already fully signed"},
      {"no attempts", 1, unsigned_attempts, "No signatures found in multisig tx"},
      {"another pseudo output", 1, altered, "error: multisig::signing::tx_builder_ringct_t::init"},
    };
    for (const auto& r : rows)
    {
      SCOPED_TRACE(r.name);
      const std::string text = refusal_of(g.w(r.signer), r.set);
      EXPECT_TRUE(contains(text, r.text)) << text;
    }
    // A frozen output of the signer's.
    g.w(2).freeze(std::size_t(1));
    EXPECT_TRUE(contains(refusal_of(g.w(2), proposed), "Will not sign multisig tx containing frozen outputs"));
    g.w(2).thaw(std::size_t(1));
  }

  // The second signer completes the attempt that leaves out neither of the two.
  std::vector<crypto::hash> ids;
  const std::string signed_file = g.sign(1, proposal, ids);
  ASSERT_FALSE(signed_file.empty());
  const multisig_tx_set done = plain_set(g.w(2), signed_file);
  ASSERT_EQ(1u, ids.size());
  EXPECT_EQ(zazorededa::get_transaction_hash(done.m_ptx[0].tx), ids[0]);
  EXPECT_EQ(2u, done.m_signers.size());
  EXPECT_TRUE(all_nonces_zero(done));
  EXPECT_TRUE(verifies(done.m_ptx[0].tx, done.m_ptx[0].construction_data.sources));
  EXPECT_EQ(ptx.tx.vin.size(), done.m_ptx[0].tx.vin.size());

  // The signer's nonces of the spent outputs are gone, on disk too.
  reopen(g.g[1]);
  ASSERT_TRUE(g.w(1).init(forks().address(), boost::none, "", 0, true, rpc_client_test::plain));
  for (std::size_t k = 0; k < 2; ++k)
    EXPECT_TRUE(test_view::transfers(g.w(1))[k].m_multisig_k.empty());

  // The third signer: complete already; loading it keeps the keys for the proofs.
  const multisig_tx_set complete = g.read(2, signed_file);
  EXPECT_EQ(1u, test_view::tx_keys(g.w(2)).count(ids[0]));
  EXPECT_TRUE(contains(refusal_of(g.w(2), complete), "Transaction is already fully signed"));

  // Fresh info everywhere for the cases after this one.
  exchange_info(g.g);
}

TEST_F(signing, set_reader_refusals)
{
  funded_group& g = group23();
  const std::string proposal = g.propose(0, {0});
  vivero2& reader = g.w(1);
  const multisig_tx_set base = plain_set(reader, proposal);
  ASSERT_EQ(1u, base.m_ptx.size());
  const std::uint64_t past_end = test_view::transfers(reader).size();

  const auto changed = [&](const std::function<void(pending_tx&)>& f) {
    multisig_tx_set s = base;
    f(s.m_ptx[0]);
    return sealed(reader, s);
  };
  std::string version_two = proposal;
  version_two[31] = '\x02';
  std::string flipped = proposal;
  flipped[60] ^= 1;
  static funded_group stranger(2, 2, 0);
  const struct
  {
    const char* name;
    std::string text;
    const char* line;
  } rows[] = {
    {"empty", "", "WARNING|Bad magic from multisig tx data"},
    {"magic alone", SET_HEAD.substr(0, 31), "WARNING|Bad magic from multisig tx data"},
    {"version 0x02", version_two, "WARNING|Bad magic from multisig tx data"},
    {"a changed byte", flipped, "WARNING|Failed to decrypt multisig tx data: Failed to authenticate ciphertext"},
    {"cut envelope", proposal.substr(0, 32 + 40), "WARNING|Failed to decrypt multisig tx data: "},
    {"another group", sealed(stranger.w(0), base),
     "WARNING|Failed to decrypt multisig tx data: Failed to authenticate ciphertext"},
    {"a trailing byte", sealed(reader, base, std::string(1, '\0')), "WARNING|Failed to parse multisig tx data"},
    {"short selected_transfers", changed([](pending_tx& p) { p.selected_transfers.clear(); }),
     "ERROR|Mismatched selected_transfers/vin sizes"},
    {"index past the outputs", changed([&](pending_tx& p) { p.selected_transfers[0] = past_end; }),
     "ERROR|Transfer index out of range"},
    {"short cd selected_transfers", changed([](pending_tx& p) { p.construction_data.selected_transfers.clear(); }),
     "ERROR|Mismatched cd selected_transfers/vin sizes"},
    {"cd index past the outputs", changed([&](pending_tx& p) { p.construction_data.selected_transfers[0] = past_end; }),
     "ERROR|Transfer index out of range"},
    {"short sources", changed([](pending_tx& p) { p.construction_data.sources.clear(); }),
     "ERROR|Mismatched sources/vin sizes"},
    {"no inputs", changed([](pending_tx& p) {
       p.tx.vin.clear();
       p.selected_transfers.clear();
       p.construction_data.selected_transfers.clear();
       p.construction_data.sources.clear();
     }),
     "ERROR|Multisig tx has no inputs"},
  };
  for (const auto& r : rows)
  {
    SCOPED_TRACE(r.name);
    log_capture logs("wallet.vivero2:INFO");
    multisig_tx_set out;
    out.m_signers.insert(rct::rct2pk(rct::pkGen()));
    EXPECT_FALSE(reader.parse_multisig_tx_from_str(r.text, out));
    EXPECT_TRUE(logs.has(std::string("wallet.vivero2|") + r.line)) << logs.text();
    EXPECT_EQ(1u, out.m_signers.size()) << "a refused set leaves the target alone";
    EXPECT_FALSE(reader.load_multisig_tx(r.text, out));
    EXPECT_TRUE(logs.has("Failed to parse multisig transaction from string"));
  }

  // The sound set reads back whole; files: missing, refused by the callback, signed in place.
  multisig_tx_set back;
  ASSERT_TRUE(reader.parse_multisig_tx_from_str(proposal, back));
  EXPECT_EQ(zazorededa::get_transaction_hash(base.m_ptx[0].tx), zazorededa::get_transaction_hash(back.m_ptx[0].tx));
  const std::string path = g.dir.path + "/proposal";
  std::vector<crypto::hash> ids;
  {
    log_capture logs("wallet.vivero2:INFO");
    EXPECT_FALSE(reader.load_multisig_tx_from_file(path, back));
    EXPECT_TRUE(logs.has("|WARNING|File " + path + " does not exist: ")) << logs.text();
  }
  ASSERT_TRUE(reader.save_to_file(path, proposal, false));
  {
    log_capture logs("wallet.vivero2:INFO");
    tools::wallet_keys_unlocker unlock(reader, reader.keeps_keys_encrypted(), password());
    EXPECT_FALSE(reader.sign_multisig_tx_from_file(path, ids, [](const multisig_tx_set&) { return false; }));
    EXPECT_TRUE(logs.has("|INFO|Transactions rejected by callback"));
    EXPECT_EQ(proposal, file_bytes(path));
    std::size_t asked = 0;
    EXPECT_TRUE(reader.sign_multisig_tx_from_file(path, ids, [&](const multisig_tx_set& s) {
      ++asked;
      return s.m_signers.size() == 1;
    }));
    EXPECT_EQ(1u, asked);
  }
  ASSERT_EQ(1u, ids.size());
  const multisig_tx_set signed_in_place = plain_set(g.w(2), file_bytes(path));
  EXPECT_EQ(ids[0], zazorededa::get_transaction_hash(signed_in_place.m_ptx[0].tx));
  EXPECT_TRUE(verifies(signed_in_place.m_ptx[0].tx, signed_in_place.m_ptx[0].construction_data.sources));
  exchange_info(g.g);
}

TEST_F(signing, stale_nonces_need_a_fresh_export)
{
  funded_group& g = group23();
  const std::string proposal = g.propose(0, {0});
  // The signer exports again: the nonces the proposal counted on are gone.
  export_of(g.w(2));
  multisig_tx_set set = g.read(2, proposal);
  const multisig_tx_set before = set;
  std::vector<crypto::hash> ids{crypto::hash{}};
  {
    tools::wallet_keys_unlocker unlock(g.w(2), g.w(2).keeps_keys_encrypted(), password());
    EXPECT_THROW(g.w(2).sign_multisig_tx(set, ids), tools::error::multisig_export_needed);
  }
  EXPECT_EQ(before.m_signers, set.m_signers);
  EXPECT_EQ(1u, ids.size()) << "a refusal leaves the ids alone";
  exchange_info(g.g);
}

TEST_F(signing, proposer_attempts_follow_the_imported_info)
{
  funded_group g(2, 3, 1);
  const auto key_of = [&](std::size_t i) { return g.signer_key(i); };
  // No info yet: the amounts are checked first, then the missing co-signers.
  {
    tools::wallet_keys_unlocker unlock(g.w(0), g.w(0).keeps_keys_encrypted(), password());
    zazorededa::tx_destination_entry huge;
    huge.amount = ~std::uint64_t(0);
    huge.addr = g.w(0).get_account().get_keys().m_account_address;
    EXPECT_THROW(test_view::propose(g.w(0), {huge, huge}, {0}, {g.rings[0]}, 1),
                 tools::error::tx_sum_overflow);
  }
  EXPECT_EQ("Not enough multisig data was found to sign: import multisig data from more other participants",
            what_of([&] { g.propose(0, {0}); }));

  // Info from the second signer only: one attempt that leaves out nobody, which it signs.
  exchange_info(g.g, {1});
  pending_tx ptx;
  const std::string proposal = g.propose(0, {0}, &ptx);
  ASSERT_EQ(1u, ptx.multisig_sigs.size());
  EXPECT_TRUE(ptx.multisig_sigs[0].ignore.empty());
  EXPECT_EQ(key_of(0), *g.read(1, proposal).m_signers.begin());
  std::vector<crypto::hash> ids;
  const std::string done = g.sign(1, proposal, ids);
  ASSERT_EQ(1u, ids.size());
  const multisig_tx_set complete = plain_set(g.w(1), done);
  EXPECT_TRUE(verifies(complete.m_ptx[0].tx, complete.m_ptx[0].construction_data.sources));
}

TEST_F(signing, three_of_three_signs_in_either_order)
{
  funded_group g(3, 3, 1);
  std::vector<std::string> secrets;
  for (auto& s : g.g)
  {
    tools::wallet_keys_unlocker unlock(*s.w, s.w->keeps_keys_encrypted(), password());
    secrets.push_back(hex(s.w->get_account().get_keys().m_spend_secret_key));
    for (const auto& k : s.w->get_account().get_keys().m_multisig_keys)
      secrets.push_back(hex(k));
  }
  for (const auto& order : std::vector<std::vector<std::size_t>>{{1, 2}, {2, 1}})
  {
    SCOPED_TRACE(std::to_string(order[0]) + " then " + std::to_string(order[1]));
    exchange_info(g.g);
    // Everything logged while proposing and signing, at trace level: no key, share or nonce.
    log_capture logs("*:TRACE");
    pending_tx ptx;
    const std::string proposal = g.propose(0, {0}, &ptx);
    secrets.push_back(hex(ptx.tx_key));
    secrets.push_back(hex(ptx.multisig_tx_key_entropy));
    for (std::size_t k = 1; k < 3; ++k)
      for (const auto& nonce : test_view::transfers(g.w(k))[0].m_multisig_k)
        secrets.push_back(hex(nonce));
    std::vector<crypto::hash> ids{crypto::hash{}};
    const std::string half = g.sign(order[0], proposal, ids);
    EXPECT_TRUE(ids.empty()) << "below the threshold nothing is complete";
    EXPECT_EQ(2u, plain_set(g.w(0), half).m_signers.size());
    const std::string whole = g.sign(order[1], half, ids);
    ASSERT_EQ(1u, ids.size());
    const multisig_tx_set complete = plain_set(g.w(0), whole);
    EXPECT_EQ(3u, complete.m_signers.size());
    EXPECT_TRUE(verifies(complete.m_ptx[0].tx, complete.m_ptx[0].construction_data.sources));
    const std::string logged = logs.text();
    EXPECT_FALSE(logged.empty());
    for (const auto& secret : secrets)
      EXPECT_EQ(std::string::npos, logged.find(secret)) << "a secret in the log";
  }
}

TEST_F(signing, one_of_two_completes_at_once)
{
  funded_group g(1, 2, 1);
  exchange_info(g.g);
  pending_tx ptx;
  g.propose(1, {0}, &ptx);
  EXPECT_TRUE(verifies(ptx.tx, ptx.construction_data.sources));
}
