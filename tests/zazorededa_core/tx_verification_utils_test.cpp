#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "rct_verify_counter.h"
#include "tvc_flags.h"
#include "tx_samples.h"
#include "zazorededa_core/tx_verification_utils.h"
#include "test_paths.h"

namespace {

using namespace zazorededa;
using namespace tx_samples;
namespace counter = rct_verify_counter;
using counter::answer;

const char* const LOGS_TX_VERIFICATION_UTILS = "blockchain:DEBUG,verify:ERROR,cn:FATAL,default:FATAL";

class tx_verification_utils : public ::testing::Test
{
protected:
  void SetUp() override { counter::reset(); }
  void TearDown() override { counter::reset(); }
  counter::counts& calls() { return counter::get(); }
};

// A version-1 transaction whose blob is exactly `size` bytes, padded through its extra.
transaction sized_v1_tx(std::size_t size)
{
  transaction tx = v1_tx(3000, {1000, 1000});
  std::size_t pad = 0;
  for (int round = 0; round < 5; ++round)
  {
    tx.extra.assign(pad, 0);
    tx.forget_cached_hashes();
    const std::size_t now = get_transaction_blob_size(tx);
    if (now == size)
      return tx;
    pad += size - now;
  }
  ADD_FAILURE() << "no padding gives " << size << " bytes";
  return tx;
}

TEST_F(tx_verification_utils, weight_limit_by_fork_version)
{
  const std::size_t expected[] = {19400,  19400,  59400,  59400,  59400,  299400, 299400,
                                  299400, 149400, 149400, 149400, 149400, 149400, 149400,
                                  149400, 149400, 149400, 149400, 149400, 149400, 149400};
  for (int v = 0; v <= 20; ++v)
    EXPECT_EQ(get_transaction_weight_limit(v), expected[v]) << v;
  EXPECT_EQ(get_transaction_weight_limit(255), 149400u);
}

TEST_F(tx_verification_utils, blob_size_and_weight_edges)
{
  struct size_case
  {
    std::size_t blob;
    std::uint8_t hf;
    const char* flags;
  };
  const size_case cases[] = {
    {1000000, 1, ""},         {1000001, 1, "failed,too_big"}, {1000001, 17, "failed,too_big"},
    {149400, 8, ""},          {149401, 8, "failed,too_big"},  {149401, 16, "failed,too_big"},
    {299401, 7, ""},          {299401, 5, ""},                // below 8 the weight is not compared
    {59401, 2, ""},
  };
  for (const auto& c : cases)
  {
    const transaction tx = sized_v1_tx(c.blob);
    tx_verification_context tvc{};
    EXPECT_EQ(ver_non_input_consensus(tx, tvc, c.hf), std::string(c.flags).empty()) << c.blob << " at " << int(c.hf);
    EXPECT_EQ(set_flags(tvc), c.flags) << c.blob << " at " << int(c.hf);
  }
  // A version-1 transaction has no RingCT signature to check.
  EXPECT_EQ(calls().batch + calls().full + calls().simple, 0);
}

TEST_F(tx_verification_utils, transaction_versions_by_fork_version)
{
  calls().semantics_answer = answer::yes;
  struct version_case
  {
    std::uint64_t version;
    std::uint8_t hf;
    bool ok;
  };
  const version_case cases[] = {
    {0, 1, false}, {0, 17, false}, {1, 1, true},  {1, 17, false}, // version 1 outputs are plain keys
    {2, 1, false}, {2, 3, false},  {2, 4, true},  {2, 7, true},
    {3, 4, false}, {3, 17, false},
  };
  for (const auto& c : cases)
  {
    transaction tx = c.version == 1 ? v1_tx(3000, {1000, 1000}) : v2_tx(1, 2, rct::rct_type::simple);
    get_transaction_blob_size(tx); // as after parsing: the size is known
    tx.version = c.version;
    tx_verification_context tvc{};
    EXPECT_EQ(ver_non_input_consensus(tx, tvc, c.hf), c.ok) << c.version << " at " << int(c.hf);
    if (!c.ok && c.version != 1)
    {
      EXPECT_EQ(set_flags(tvc), "failed") << c.version << " at " << int(c.hf);
    }
  }
}

TEST_F(tx_verification_utils, single_transaction_runs_its_semantics_as_a_list_of_one)
{
  const transaction tx = v2_tx(2, 2, rct::rct_type::bulletproof_plus, true);
  calls().semantics_answer = answer::yes;
  tx_verification_context tvc{};
  EXPECT_TRUE(ver_non_input_consensus(tx, tvc, 16));
  EXPECT_EQ(set_flags(tvc), "");
  ASSERT_EQ(calls().batch, 1);
  ASSERT_EQ(calls().batches[0].size(), 1u);
  EXPECT_EQ(calls().batches[0][0], &tx.rct_signatures);

  calls().semantics_answer = answer::no;
  tx_verification_context refused{};
  log_capture logs(LOGS_TX_VERIFICATION_UTILS);
  EXPECT_FALSE(ver_non_input_consensus(tx, refused, 16));
  EXPECT_EQ(set_flags(refused), "failed,invalid_input");
  EXPECT_TRUE(logs.has("blockchain|ERROR|rct signature semantics check failed: simple-style batch verification "
                       "failed\n"))
    << logs.text();
}

TEST_F(tx_verification_utils, earlier_failures_skip_the_signatures)
{
  calls().semantics_answer = answer::yes;
  // Semantic failure keeps its own flags.
  transaction no_inputs = v2_tx(1, 2, rct::rct_type::bulletproof_plus, true);
  no_inputs.vin.clear();
  tx_verification_context tvc{};
  EXPECT_FALSE(ver_non_input_consensus(no_inputs, tvc, 16));
  EXPECT_EQ(set_flags(tvc), "failed,invalid_input");

  // Output rules: a Bulletproof type after 15.
  const transaction old_proofs = v2_tx(1, 2, rct::rct_type::clsag, true);
  tx_verification_context out{};
  EXPECT_FALSE(ver_non_input_consensus(old_proofs, out, 16));
  EXPECT_EQ(set_flags(out), "invalid_output");

  // A failure flagged earlier by the caller's checks counts too.
  const transaction fine = v2_tx(1, 2, rct::rct_type::bulletproof_plus, true);
  tx_verification_context flagged{};
  flagged.m_verification_failed = true;
  EXPECT_FALSE(ver_non_input_consensus(fine, flagged, 16));

  EXPECT_EQ(calls().batch, 0);
}

TEST_F(tx_verification_utils, supplement_is_checked_in_one_batch)
{
  calls().semantics_answer = answer::yes;
  pool_supplement ps;
  std::vector<const rct::rctSig*> expected;
  for (int i = 0; i < 5; ++i)
  {
    const transaction tx = v2_tx(1 + i % 2, 2, rct::rct_type::bulletproof_plus, true);
    ps.txs_by_id.emplace(get_transaction_hash(tx), std::make_pair(tx, tx_to_blob(tx)));
  }
  for (const auto& e : ps.txs_by_id)
    expected.push_back(&e.second.first.rct_signatures);

  tx_verification_context tvc{};
  EXPECT_TRUE(ver_non_input_consensus(ps, tvc, 16));
  EXPECT_EQ(ps.verified_hf_version, 16);
  ASSERT_EQ(calls().batch, 1);
  EXPECT_EQ(calls().batches[0], expected);
  EXPECT_EQ(calls().simple + calls().full, 0);

  // Verified at 16 already: nothing runs and the context is not touched, even when
  // every check would now fail.
  calls().semantics_answer = answer::no;
  tx_verification_context untouched{};
  EXPECT_TRUE(ver_non_input_consensus(ps, untouched, 16));
  EXPECT_EQ(set_flags(untouched), "");
  EXPECT_EQ(calls().batch, 1);

  // Another version runs everything again.
  tx_verification_context again{};
  EXPECT_FALSE(ver_non_input_consensus(ps, again, 17));
  EXPECT_EQ(set_flags(again), "failed,invalid_input");
  EXPECT_EQ(calls().batch, 2);
  EXPECT_EQ(ps.verified_hf_version, 16);

  calls().semantics_answer = answer::yes;
  tx_verification_context fresh{};
  EXPECT_TRUE(ver_non_input_consensus(ps, fresh, 17));
  EXPECT_EQ(ps.verified_hf_version, 17);
  EXPECT_EQ(calls().batch, 3);
}

TEST_F(tx_verification_utils, supplement_stops_at_the_first_failing_transaction)
{
  calls().semantics_answer = answer::yes;
  pool_supplement ps;
  const transaction good = v2_tx(1, 2, rct::rct_type::bulletproof_plus, true);
  const transaction big = sized_v1_tx(1000001);
  ps.txs_by_id.emplace(get_transaction_hash(good), std::make_pair(good, blobdata()));
  ps.txs_by_id.emplace(get_transaction_hash(big), std::make_pair(big, blobdata()));
  tx_verification_context tvc{};
  EXPECT_FALSE(ver_non_input_consensus(ps, tvc, 16));
  EXPECT_EQ(set_flags(tvc), "failed,too_big");
  EXPECT_EQ(calls().batch, 0);
  EXPECT_EQ(ps.verified_hf_version, 0);

  // An empty supplement passes and records the version.
  pool_supplement empty;
  EXPECT_TRUE(ver_non_input_consensus(empty, tvc, 9));
  EXPECT_EQ(empty.verified_hf_version, 9);
  EXPECT_EQ(calls().batch, 0);
}

TEST_F(tx_verification_utils, mixed_semantics_batches_only_bulletproof_kinds)
{
  calls().semantics_answer = answer::yes;
  rct::rctSig full, simple, bp, bp2, cl, plus;
  full.type = rct::rct_type::full;
  simple.type = rct::rct_type::simple;
  bp.type = rct::rct_type::bulletproof;
  bp2.type = rct::rct_type::bulletproof2;
  cl.type = rct::rct_type::clsag;
  plus.type = rct::rct_type::bulletproof_plus;
  for (auto* rv : {&bp, &bp2, &cl})
  {
    rv->p.bulletproofs.resize(1);
    rv->p.bulletproofs[0].V = some_keys(rv == &bp ? 1 : 16);
  }
  plus.p.bulletproofs_plus.resize(1);
  plus.p.bulletproofs_plus[0].V = some_keys(2);

  EXPECT_TRUE(ver_mixed_rct_semantics({}));
  EXPECT_TRUE(ver_mixed_rct_semantics({&full, &simple}));
  EXPECT_EQ(calls().batch, 0);
  EXPECT_EQ(calls().full_semantics, 1);
  EXPECT_EQ(calls().simple, 1);

  EXPECT_TRUE(ver_mixed_rct_semantics({&bp, &full, &plus, &simple, &bp2, &cl}));
  ASSERT_EQ(calls().batch, 1);
  EXPECT_EQ(calls().batches[0], (std::vector<const rct::rctSig*>{&bp, &plus, &bp2, &cl}));
  EXPECT_EQ(calls().full_semantics, 2);
  EXPECT_EQ(calls().simple, 2);

  // A failing full signature stops the walk before the batch.
  calls().semantics_answer = answer::no;
  log_capture logs(LOGS_TX_VERIFICATION_UTILS);
  EXPECT_FALSE(ver_mixed_rct_semantics({&full, &bp}));
  EXPECT_FALSE(ver_mixed_rct_semantics({&simple, &bp}));
  EXPECT_EQ(calls().batch, 1);
  EXPECT_FALSE(ver_mixed_rct_semantics({&bp}));
  EXPECT_EQ(calls().batch, 2);
  EXPECT_TRUE(logs.has("blockchain|ERROR|rct signature semantics check failed: type full\n"));
  EXPECT_TRUE(logs.has("blockchain|ERROR|rct signature semantics check failed: type simple\n"));
  EXPECT_TRUE(logs.has("blockchain|ERROR|rct signature semantics check failed: simple-style batch verification "
                       "failed\n"));
}

TEST_F(tx_verification_utils, mixed_semantics_refusals_before_any_batch)
{
  calls().semantics_answer = answer::yes;
  auto with_proofs = [](std::uint8_t type, std::size_t proofs, std::size_t commitments) {
    auto rv = std::make_shared<rct::rctSig>();
    rv->type = type;
    if (type == rct::rct_type::bulletproof_plus)
    {
      rv->p.bulletproofs_plus.resize(proofs);
      for (auto& p : rv->p.bulletproofs_plus)
        p.V = some_keys(commitments);
    }
    else
    {
      rv->p.bulletproofs.resize(proofs);
      for (auto& p : rv->p.bulletproofs)
        p.V = some_keys(commitments);
    }
    return rv;
  };
  struct refusal
  {
    std::shared_ptr<rct::rctSig> rv;
    std::string line;
  };
  auto typed = [](std::uint8_t type) {
    auto rv = std::make_shared<rct::rctSig>();
    rv->type = type;
    return rv;
  };
  const refusal cases[] = {
    {typed(rct::rct_type::null), "Unexpected Null rctSig type"},
    {typed('A'), "Unknown rct type: A"},
    {with_proofs(rct::rct_type::bulletproof, 2, 1), "Bulletproof does not have canonical form"},
    {with_proofs(rct::rct_type::bulletproof2, 1, 0), "Bulletproof does not have canonical form"},
    {with_proofs(rct::rct_type::clsag, 1, 17), "Bulletproof does not have canonical form"},
    {with_proofs(rct::rct_type::clsag, 0, 0), "Bulletproof does not have canonical form"},
    {with_proofs(rct::rct_type::bulletproof_plus, 2, 2), "Bulletproof_plus does not have canonical form"},
    {with_proofs(rct::rct_type::bulletproof_plus, 1, 17), "Bulletproof_plus does not have canonical form"},
    {with_proofs(rct::rct_type::bulletproof_plus, 1, 0), "Bulletproof_plus does not have canonical form"},
  };
  const auto good = with_proofs(rct::rct_type::bulletproof_plus, 1, 16);
  for (const auto& c : cases)
  {
    log_capture logs(LOGS_TX_VERIFICATION_UTILS);
    EXPECT_FALSE(ver_mixed_rct_semantics({good.get(), c.rv.get()})) << c.line;
    EXPECT_TRUE(logs.has("blockchain|ERROR|" + c.line + "\n")) << logs.text();
  }
  EXPECT_EQ(calls().batch, 0);
}

// --- the verified-signature cache ---

std::string hex_of(const void* p, std::size_t n)
{
  return orvik::to_hex::string(orvik::span<const std::uint8_t>(static_cast<const std::uint8_t*>(p), n));
}

rct::ctkeyV ring_tx_verification_utils(std::size_t n)
{
  rct::ctkeyV r;
  for (std::size_t i = 0; i < n; ++i)
    r.push_back({rct::pkGen(), rct::pkGen()});
  return r;
}

// Keys from the independent model, one per (id, rings) entry.
std::vector<std::string> model_keys(const std::vector<std::pair<crypto::hash, rct::ctkeyM>>& entries)
{
  std::ostringstream json;
  json << "[";
  for (std::size_t e = 0; e < entries.size(); ++e)
  {
    json << (e ? "," : "") << "{\"txid\":\"" << hex_of(entries[e].first.data, 32) << "\",\"rings\":[";
    for (std::size_t r = 0; r < entries[e].second.size(); ++r)
    {
      json << (r ? "," : "") << "[";
      const auto& members = entries[e].second[r];
      for (std::size_t m = 0; m < members.size(); ++m)
        json << (m ? "," : "") << "[\"" << hex_of(members[m].dest.bytes, 32) << "\",\""
             << hex_of(members[m].mask.bytes, 32) << "\"]";
      json << "]";
    }
    json << "]}";
  }
  json << "]";
  char path[] = "/tmp/tavrel-cachekey-XXXXXX";
  const int fd = ::mkstemp(path);
  EXPECT_GE(fd, 0);
  ::close(fd);
  std::ofstream(path) << json.str();
  const std::string cmd = std::string(TAVREL_PYTHON) + " " + test_paths::source_dir() +
                          "/tests/zazorededa_core/rct_cache_key_model.py < " + path;
  std::vector<std::string> out;
  if (FILE* p = ::popen(cmd.c_str(), "r"))
  {
    char line[256];
    while (std::fgets(line, sizeof(line), p))
      out.emplace_back(line, std::strcspn(line, "\n"));
    EXPECT_EQ(::pclose(p), 0);
  }
  std::remove(path);
  return out;
}

TEST_F(tx_verification_utils, cache_key_matches_an_independent_model)
{
  const transaction tx = v2_tx(2, 2, rct::rct_type::bulletproof_plus, true);
  const crypto::hash id = get_transaction_hash(tx);
  rct::ctkeyM many_rings;
  for (int i = 0; i < 300; ++i)
    many_rings.push_back(ring_tx_verification_utils(1));
  const std::vector<rct::ctkeyM> ring_sets = {
    {}, {ring_tx_verification_utils(1)}, {ring_tx_verification_utils(11), ring_tx_verification_utils(16)}, {ring_tx_verification_utils(130)}, many_rings, {ring_tx_verification_utils(0), ring_tx_verification_utils(2)},
  };
  std::vector<std::pair<crypto::hash, rct::ctkeyM>> entries;
  for (const auto& rings : ring_sets)
    entries.emplace_back(id, rings);
  const auto expected = model_keys(entries);
  ASSERT_EQ(expected.size(), ring_sets.size());
  for (std::size_t i = 0; i < ring_sets.size(); ++i)
  {
    const crypto::hash key = calc_tx_mixring_hash(tx, ring_sets[i]);
    EXPECT_EQ(hex_of(key.data, 32), expected[i]) << i;
  }
}

struct cached_fixture : tx_verification_utils
{
  std::unique_ptr<rct_ver_cache_t> cache = std::make_unique<rct_ver_cache_t>();
};

TEST_F(cached_fixture, refuses_versions_and_types_it_cannot_key)
{
  calls().non_semantic_answer = answer::yes;
  log_capture logs(LOGS_TX_VERIFICATION_UTILS);
  transaction v3 = v2_tx(1, 2, rct::rct_type::bulletproof_plus, true);
  v3.version = 3;
  transaction type7 = v2_tx(1, 2, rct::rct_type::bulletproof_plus, true);
  type7.rct_signatures.type = 7;
  for (transaction* tx : {&v3, &type7})
  {
    EXPECT_FALSE(ver_rct_non_semantics_simple_cached(*tx, {ring_tx_verification_utils(2)}, *cache, rct::rct_type::bulletproof_plus));
  }
  EXPECT_EQ(logs.count("blockchain|ERROR|Unknown TX type. Make sure RCT cache works correctly with this type and "
                       "then enable it in the code here."),
            2u)
    << logs.text();
  EXPECT_EQ(calls().non_semantic, 0);
  EXPECT_EQ(cache->size(), 0u);
}

TEST_F(cached_fixture, other_types_are_verified_every_time)
{
  calls().non_semantic_answer = answer::yes;
  const transaction tx = v2_tx(2, 2, rct::rct_type::clsag);
  const rct::ctkeyM rings = {ring_tx_verification_utils(3), ring_tx_verification_utils(3)};
  log_capture logs(LOGS_TX_VERIFICATION_UTILS);
  for (int i = 0; i < 3; ++i)
  {
    transaction copy = tx;
    EXPECT_TRUE(ver_rct_non_semantics_simple_cached(copy, rings, *cache, rct::rct_type::bulletproof_plus));
    EXPECT_EQ(copy.rct_signatures.mixRing.size(), 2u); // expanded
  }
  EXPECT_EQ(calls().non_semantic, 3);
  EXPECT_EQ(cache->size(), 0u);
  EXPECT_EQ(logs.count("blockchain|DEBUG|RCT cache: tx " + id_text(tx) + " skipped"), 3u) << logs.text();
}

TEST_F(cached_fixture, verified_once_then_hit_until_evicted)
{
  const transaction tx = v2_tx(2, 2, rct::rct_type::bulletproof_plus, true);
  const rct::ctkeyM rings = {ring_tx_verification_utils(16), ring_tx_verification_utils(16)};
  const std::string id = id_text(tx);
  log_capture logs(LOGS_TX_VERIFICATION_UTILS);

  // A failure is never cached.
  calls().non_semantic_answer = answer::no;
  transaction first = tx;
  EXPECT_FALSE(ver_rct_non_semantics_simple_cached(first, rings, *cache, rct::rct_type::bulletproof_plus));
  EXPECT_EQ(cache->size(), 0u);

  calls().non_semantic_answer = answer::yes;
  transaction second = tx;
  EXPECT_TRUE(ver_rct_non_semantics_simple_cached(second, rings, *cache, rct::rct_type::bulletproof_plus));
  EXPECT_EQ(calls().non_semantic, 2);
  EXPECT_EQ(logs.count("blockchain|DEBUG|RCT cache: tx " + id + " missed"), 2u) << logs.text();
  // The key is the model's.
  const auto model = model_keys({{get_transaction_hash(tx), rings}});
  ASSERT_EQ(model.size(), 1u);
  crypto::hash model_key;
  ASSERT_TRUE(orvik::from_hex::to_buffer(orvik::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(model_key.data), 32),
                                         model[0]));
  EXPECT_TRUE(cache->contains(model_key));

  // A hit verifies nothing and leaves the signature unexpanded.
  calls().non_semantic_answer = answer::no;
  transaction third = tx;
  EXPECT_TRUE(ver_rct_non_semantics_simple_cached(third, rings, *cache, rct::rct_type::bulletproof_plus));
  EXPECT_EQ(calls().non_semantic, 2);
  EXPECT_TRUE(third.rct_signatures.mixRing.empty());
  EXPECT_EQ(logs.count("blockchain|DEBUG|RCT cache: tx " + id + " hit"), 1u) << logs.text();

  // Other ring members are another key.
  transaction other_rings = tx;
  EXPECT_FALSE(ver_rct_non_semantics_simple_cached(other_rings, {ring_tx_verification_utils(16), ring_tx_verification_utils(16)}, *cache,
                                                   rct::rct_type::bulletproof_plus));
  EXPECT_EQ(calls().non_semantic, 3);

  // 8191 other keys keep it; the 8192nd evicts it.
  for (std::uint32_t n = 0; n < 8191; ++n)
  {
    crypto::hash h{};
    std::memcpy(h.data, &n, sizeof(n));
    h.data[31] = 1;
    cache->insert(h);
  }
  transaction fourth = tx;
  EXPECT_TRUE(ver_rct_non_semantics_simple_cached(fourth, rings, *cache, rct::rct_type::bulletproof_plus));
  EXPECT_EQ(calls().non_semantic, 3);
  crypto::hash last{};
  last.data[31] = 2;
  cache->insert(last);
  EXPECT_FALSE(cache->contains(model_key));
  transaction fifth = tx;
  EXPECT_FALSE(ver_rct_non_semantics_simple_cached(fifth, rings, *cache, rct::rct_type::bulletproof_plus));
  EXPECT_EQ(calls().non_semantic, 4);
}

TEST_F(cached_fixture, expansion_refusals)
{
  calls().non_semantic_answer = answer::yes;
  log_capture logs(LOGS_TX_VERIFICATION_UTILS);
  const rct::ctkeyM rings = {ring_tx_verification_utils(2), ring_tx_verification_utils(2)};

  transaction pruned = v2_tx(2, 2, rct::rct_type::bulletproof_plus, true);
  get_transaction_hash(pruned);
  pruned.pruned = true;
  EXPECT_FALSE(ver_rct_non_semantics_simple_cached(pruned, rings, *cache, rct::rct_type::bulletproof_plus));
  EXPECT_TRUE(logs.has("blockchain|ERROR|Pruned transaction will not pass verRctNonSemanticsSimple\n"));

  transaction no_rings = v2_tx(2, 2, rct::rct_type::bulletproof_plus, true);
  EXPECT_FALSE(ver_rct_non_semantics_simple_cached(no_rings, {}, *cache, rct::rct_type::bulletproof_plus));
  EXPECT_TRUE(logs.has("blockchain|ERROR|empty pubkeys\n"));
  EXPECT_TRUE(logs.has("blockchain|ERROR|Failed to expand rct signatures!\n"));

  // A full signature's ring is stored transposed, so it never matches the rings given.
  transaction full = v2_tx(2, 2, rct::rct_type::full);
  EXPECT_FALSE(ver_rct_non_semantics_simple_cached(full, rings, *cache, rct::rct_type::bulletproof_plus));
  EXPECT_TRUE(logs.has("blockchain|ERROR|Failed to check ringct signatures: mismatched pubkeys/mixRing\n"));

  EXPECT_EQ(calls().non_semantic, 0);
  EXPECT_EQ(cache->size(), 0u);
}

TEST_F(cached_fixture, concurrent_callers_share_one_cache)
{
  calls().non_semantic_answer = answer::yes;
  constexpr int threads = 4;
  constexpr std::size_t tx_count = 48;
  std::vector<transaction> txs;
  std::vector<rct::ctkeyM> rings;
  for (std::size_t i = 0; i < tx_count; ++i)
  {
    txs.push_back(v2_tx(1, 2, rct::rct_type::bulletproof_plus, true));
    get_transaction_hash(txs.back());
    rings.push_back({ring_tx_verification_utils(2)});
  }
  // Copies made up front: the workers touch nothing shared but the cache.
  std::vector<std::vector<transaction>> work(threads);
  for (int t = 0; t < threads; ++t)
    for (std::size_t n = 0; n < 2 * tx_count; ++n)
      work[t].push_back(txs[(n * (t + 1) + t) % tx_count]);
  std::atomic<int> failures{0};
  std::atomic<int> ready{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      ready.fetch_add(1, std::memory_order_relaxed);
      while (ready.load(std::memory_order_relaxed) < threads)
        std::this_thread::yield();
      for (std::size_t n = 0; n < work[t].size(); ++n)
      {
        const std::size_t i = (n * (t + 1) + t) % tx_count;
        if (!ver_rct_non_semantics_simple_cached(work[t][n], rings[i], *cache, rct::rct_type::bulletproof_plus))
          failures.fetch_add(1, std::memory_order_relaxed);
      }
    });
  for (auto& w : workers)
    w.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(cache->size(), tx_count);
  // Each key is verified at least once and at most once per thread.
  EXPECT_GE(calls().non_semantic, int(tx_count));
  EXPECT_LE(calls().non_semantic, int(tx_count) * threads);
  for (std::size_t i = 0; i < tx_count; ++i)
    EXPECT_TRUE(cache->contains(calc_tx_mixring_hash(txs[i], rings[i])));
}

} // namespace
