// What the benchmarks that build transactions share: a fresh wallet served by a test node on
// the spendable chain, both in a scratch folder that goes with them; the check that a built
// transaction verifies as the chain would check it; and closing lines on two clocks.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "net/http.h"
#include "ratio_reporter_base.h"
#include "ringct/rctSigs.h"
#include "spend_chain_node.h"
#include "wallet/engine/vivero2.h"

namespace bench_support {

struct scratch_payer
{
  std::string scratch;
  std::unique_ptr<spend_chain::node> node;
  std::unique_ptr<tools::vivero2> payer;
  zazorededa::account_public_address payee{};

  // folder_name: the scratch folder's name under /tmp, before its random part.
  explicit scratch_payer(const char* folder_name)
  {
    std::string name = std::string("/tmp/") + folder_name + ".XXXXXX";
    if (!::mkdtemp(name.data()))
      throw std::runtime_error("no scratch folder");
    scratch = name;
    node = std::make_unique<spend_chain::node>(spend_chain::fixture_folder(), scratch + "/node");
    const std::uint64_t start = node->height();
    payer = std::make_unique<tools::vivero2>(zazorededa::MAINNET, 1, true,
                                             std::make_unique<net::http::client_factory>());
    payer->generate("", orvik::wipeable_string("bench"));
    payer->m_refresh_from_block_height = start;
    if (!payer->init(node->address(), boost::none, "", 0, true, orvik::net_utils::ssl_support_t::disabled))
      throw std::runtime_error("the payer cannot reach the node");
    payee = spend_chain::recipient().address();
  }

  ~scratch_payer()
  {
    payer.reset();
    node.reset();
    std::error_code failed;
    std::filesystem::remove_all(scratch, failed);
    if (failed)
      std::fprintf(stderr, "could not remove %s: %s\n", scratch.c_str(), failed.message().c_str());
  }

  scratch_payer(const scratch_payer&) = delete;
  scratch_payer& operator=(const scratch_payer&) = delete;
};

// A RingCT transaction as the chain would check it, its rings taken from the build.
inline bool rct_transaction_verifies(const zazorededa::transaction& tx)
{
  if (tx.version != 2 || tx.rct_signatures.type != rct::rct_type::bulletproof_plus)
    return false;
  return rct::verRctSemanticsSimple(tx.rct_signatures) && rct::verRctNonSemanticsSimple(tx.rct_signatures);
}

// Closing lines from the fastest repetition of each benchmark, in elapsed time (which counts
// the node's share of the work: it runs in its own process) and in the processor time of this
// process (all its threads), which a loaded machine disturbs less.
class two_clock_ratios : public ratio_reporter_base
{
public:
  void print_lines() const
  {
    print_kind(m_elapsed, "elapsed time");
    print_kind(m_processor, "processor time (this process)");
  }

protected:
  // The name the lines use for a run.
  virtual std::string short_name(const std::string& run_name) const = 0;
  virtual void print_kind(const times& t, const char* kind) const = 0;

private:
  void keep(const Run& r) override
  {
    const std::string name = short_name(r.benchmark_name());
    keep_least(m_elapsed, name, r.GetAdjustedRealTime());
    keep_least(m_processor, name, r.GetAdjustedCPUTime());
  }

  times m_elapsed;
  times m_processor;
};

} // namespace bench_support
