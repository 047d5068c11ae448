// A node's admission of a signed 2-in/2-out RingCT transaction it has not seen (parsing,
// the semantic checks with the range proof, the pool's checks against the chain with the
// two ring signatures) beside what no admission can skip: the range proof and the two
// ring signatures of the same transaction, verified by the RingCT verifiers over its rings
// as read from the store. Before any timing the anchor is checked to verify the very bytes
// the node took into its pool. The two run by turns in one case and the run closes with
// their processor-time ratio.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <variant>
#include <vector>

#include "core_test_support.h"
#include "ratio_reporter_base.h"
#include "ringct/rctSigs.h"
#include "signed_pool_chain.h"
#include "test_tx_builder.h"
#include "tx_pool_fixture.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace {

using namespace zazorededa;

// Process time: the node hands parts of its checks to its thread pool.
std::int64_t process_cpu_ns()
{
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// A started node prepares its proof-of-work cache on a thread of its own; until that is
// done, process time would charge it to whatever is timed. True once a quarter second
// passes with under a millisecond of processor time spent while this thread sleeps.
bool wait_until_quiet()
{
  for (int i = 0; i < 480; ++i)
  {
    const std::int64_t before = process_cpu_ns();
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (process_cpu_ns() - before < 1000000)
      return true;
  }
  return false;
}

struct node_over_chain : bench_support::signed_pool_chain
{
  std::unique_ptr<core_test::core_over_store> node;

  node_over_chain()
  {
    env.close();
    node.reset(new core_test::core_over_store(env.dir.path, env.clock, env.forks));
  }
  // Two inputs, one destination and the change.
  test_chain::signed_transaction build(std::uint64_t amount)
  {
    test_chain::signed_transaction s = signed_pool_chain::build(amount, 2);
    env.builder.txs().release_reservations(); // only a few outputs are spendable, far fewer than the iterations
    return s;
  }
  bool admit(const test_chain::signed_transaction& s)
  {
    tx_verification_context tvc{};
    return (*node)->handle_incoming_tx(s.blob, tvc, relay_method::broadcast, false) && !tvc.m_verification_failed;
  }
  void take_out(const crypto::hash& id)
  {
    transaction tx;
    blobdata blob;
    std::size_t weight;
    std::uint64_t f;
    bool a, b, c, d;
    (*node)->get_pool().take_tx(id, tx, blob, weight, f, a, b, c, d);
  }
  // The transaction as a verifier holds it: parsed from its blob, its rings read from the
  // store and expanded into its signatures. Empty type on failure.
  rct::rctSig expanded(const test_chain::signed_transaction& s)
  {
    transaction tx;
    if (!parse_and_validate_tx_from_blob(s.blob, tx))
      return {};
    BlockchainDB& db = (*node)->get_blockchain_manager().get_db();
    std::vector<std::vector<rct::ctkey>> rings;
    for (const txin_v& in : tx.vin)
    {
      const txin_to_key& key_in = std::get<txin_to_key>(in);
      std::vector<rct::ctkey> ring;
      for (const std::uint64_t index : relative_output_offsets_to_absolute(key_in.key_offsets))
      {
        const output_data_t o = db.get_output_key(0, index, true);
        rct::ctkey member;
        std::memcpy(member.dest.bytes, &o.pubkey, 32);
        member.mask = o.commitment;
        ring.push_back(member);
      }
      rings.push_back(ring);
    }
    if (!Blockchain::expand_transaction_2(tx, get_transaction_prefix_hash(tx), rings))
      return {};
    return tx.rct_signatures;
  }
};

bool anchor_verify(const rct::rctSig& rv)
{
  return rct::verRctSemanticsSimple(rv) && rct::verRctNonSemanticsSimple(rv);
}

void node_admission_and_verifiers_by_turns(benchmark::State& state)
{
  node_over_chain c;
  if (!wait_until_quiet())
  {
    state.SkipWithError("the node's own threads never went quiet");
    return;
  }
  std::uint64_t amount = 1000000;
  std::int64_t node_ns = 0, anchor_ns = 0;
  bool checked = false;
  for (auto _ : state)
  {
    const test_chain::signed_transaction s = c.build(++amount); // a new id: nothing cached
    if (s.tx.vin.size() != 2 || s.tx.vout.size() != 2)
    {
      state.SkipWithError("not a 2-in/2-out transaction");
      break;
    }
    std::int64_t t = process_cpu_ns();
    const bool admitted = c.admit(s);
    node_ns += process_cpu_ns() - t;
    if (!admitted)
    {
      state.SkipWithError("refused");
      break;
    }
    const rct::rctSig rv = c.expanded(s);
    if (rv.type != rct::rct_type::bulletproof_plus || rv.p.CLSAGs.size() != 2 || rv.p.bulletproofs_plus.size() != 1)
    {
      state.SkipWithError("the anchor would verify something else");
      break;
    }
    if (!checked)
    {
      // The pool holds the bytes the anchor verifies.
      blobdata held;
      if (!(*c.node)->get_pool_transaction(s.hash, held, relay_category::all) || held != s.blob)
      {
        state.SkipWithError("the pool holds other bytes than the anchor verifies");
        break;
      }
      checked = true;
    }
    t = process_cpu_ns();
    const bool verified = anchor_verify(rv);
    anchor_ns += process_cpu_ns() - t;
    if (!verified)
    {
      state.SkipWithError("the verifiers refuse what the node took");
      break;
    }
    c.take_out(s.hash);
  }
  using benchmark::Counter;
  state.counters["node_cpu_ms"] = Counter(double(node_ns) / 1e6, Counter::kAvgIterations);
  state.counters["anchor_cpu_ms"] = Counter(double(anchor_ns) / 1e6, Counter::kAvgIterations);
  state.counters["cpu_ratio"] = anchor_ns > 0 ? double(node_ns) / double(anchor_ns) : 0.0;
}

constexpr double cpu_ratio_goal = 1.2;

class ratio_reporter : public bench_support::ratio_reporter_base
{
public:
  bool has_figure() const { return m_ratio > 0; }
  void print_ratios() const
  {
    if (m_ratio > 0)
      std::printf("processor time node admission / CLSAG and BP+ verifiers, by turns: %.2f (goal: at most %.1f)\n",
                  m_ratio, cpu_ratio_goal);
    else
      std::printf("processor time node admission / CLSAG and BP+ verifiers: no figure (the case failed)\n");
  }

private:
  void keep(const Run& r) override
  {
    const auto it = r.counters.find("cpu_ratio");
    if (it != r.counters.end())
      m_ratio = it->second.value;
  }
  double m_ratio = 0;
};

} // namespace

BENCHMARK(node_admission_and_verifiers_by_turns)->Unit(benchmark::kMillisecond)->MinTime(5.0);

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return reporter.has_figure() ? 0 : 1;
}
