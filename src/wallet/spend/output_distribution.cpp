// How many RingCT outputs the daemon's chain holds: per block as running totals (ring
// member selection builds its picking window from them) and in total.
#include <exception>
#include <string>
#include <vector>

#include "orvik/log.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "wallet/engine/vivero2.h"
#include "wallet/errors/wallet_errors.h"

namespace tools
{
namespace
{
using zazorededa::CORE_RPC_STATUS_OK;
// Credits each call may cost before the booking complains.
constexpr std::uint64_t DISTRIBUTION_CALL_COST = 20;
constexpr std::uint64_t HISTOGRAM_CALL_COST = 25000;
} // namespace

bool vivero2::get_rct_distribution(std::uint64_t& start_height, std::vector<std::uint64_t>& distribution)
{
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Requesting rct distribution");
  zazorededa::COMMAND_RPC_GET_OUTPUT_DISTRIBUTION::request req{};
  zazorededa::COMMAND_RPC_GET_OUTPUT_DISTRIBUTION::response res{};
  req.amounts.push_back(0);
  req.from_height = 0;
  req.to_height = 0;
  req.cumulative = false;
  req.binary = true;
  req.compress = true;
  try
  {
    m_daemon_door.call(
      bin_call{"/get_output_distribution.bin", "/get_output_distribution.bin"}, req, res,
      [&] {
        WALLET_THROW_IF(res.status != CORE_RPC_STATUS_OK, error::wallet_generic_rpc_error,
                        "/get_output_distribution.bin", res.status);
      },
      DISTRIBUTION_CALL_COST);
  }
  catch (...)
  {
    // The throw sites have logged why; a failed query is only an answer here.
    return false;
  }

  if (res.distributions.size() != 1)
  {
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Failed to request output distribution: not the expected single result");
    return false;
  }
  if (res.distributions[0].amount != 0)
  {
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Failed to request output distribution: results are not for amount 0");
    return false;
  }
  std::vector<std::uint64_t>& totals = res.distributions[0].data.distribution;
  for (std::size_t i = 1; i < totals.size(); ++i)
    totals[i] += totals[i - 1];
  start_height = res.distributions[0].data.start_height;
  distribution = std::move(totals);
  return true;
}

std::uint64_t vivero2::get_num_rct_outputs()
{
  zazorededa::COMMAND_RPC_GET_OUTPUT_HISTOGRAM::request req{};
  zazorededa::COMMAND_RPC_GET_OUTPUT_HISTOGRAM::response resp{};
  req.amounts.push_back(0);
  req.min_count = 0;
  req.max_count = 0;
  req.unlocked = true;
  req.recent_cutoff = 0;

  // A JSON-RPC error in the reply counts as a failed call: the error itself is not passed on.
  // Booked only once the entry checks have passed.
  m_daemon_door.call(
    rpc_call{"get_output_histogram", "get_output_histogram", nullptr, false, false}, req, resp,
    [&] { WALLET_THROW_IF(resp.status != CORE_RPC_STATUS_OK, error::get_histogram_error, resp.status); },
    [&] {
      WALLET_THROW_IF(resp.histogram.size() != 1, error::get_histogram_error, "Expected exactly one response");
      WALLET_THROW_IF(resp.histogram[0].amount != 0, error::get_histogram_error, "Expected 0 amount");
      return HISTOGRAM_CALL_COST;
    });
  return resp.histogram[0].total_instances;
}

} // namespace tools
