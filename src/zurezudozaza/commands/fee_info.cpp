// The fee command: the base fee now, and how many blocks of pool backlog a typical
// transaction would wait behind at each priority.
#include <vector>

#include <boost/format.hpp>

#include "wallet/engine/vivero2.h"
#include "zazorededa_basic/money.h"
#include "zurezudozaza/commands/backend.h"
#include "zurezudozaza/commands/command_context.h"
#include "zurezudozaza/commands/command_record.h"
#include "zurezudozaza/lines/fee_backlog_lines.h"
#include "zurezudozaza/message_writers.h"

namespace zazorededa {

namespace {
bool print_fee_info(command_context& cx, const command_args& args)
{
  if (!cx.backend().try_connect_to_daemon(false, nullptr))
    return true;
  tools::vivero2& w = cx.wallet();
  const typical_tx_size size = typical_tx_size_for(w.use_fork_rules(8, 0));
  const std::uint64_t base_fee = w.get_base_fee();
  message_writer() << boost::format(simple_wallet::tr("Current fee is %s %s per %s")) % print_money(base_fee) %
                          get_unit(get_default_decimal_point()) % size.unit_word;

  std::vector<std::uint64_t> fees;
  for (std::uint32_t priority = 1; priority <= 4; ++priority)
    fees.push_back(base_fee * size.charged_size * w.get_fee_multiplier(priority, -1));

  std::vector<std::pair<std::uint64_t, std::uint64_t>> blocks;
  try
  {
    blocks = w.estimate_backlog(size.min_weight, size.max_weight, fees);
  }
  catch (const std::exception& e)
  {
    fail_msg_writer() << simple_wallet::tr("failed to estimate backlog array size: ") << e.what();
    return true;
  }
  if (blocks.size() != 4)
  {
    fail_msg_writer() << simple_wallet::tr("bad estimated backlog array size");
    return true;
  }
  for (const std::string& line : backlog_lines(blocks, w.m_default_priority))
    message_writer() << line;
  return true;
}
} // namespace

// ---------------------------------------------------------------- records

namespace {
constexpr shell_command fee_info_records[] = {
  {"fee", "Print the information about the current fee and transaction backlog.",
   &print_fee_info},
};
} // namespace

extern constexpr shell_command_list fee_info_commands{fee_info_records};

} // namespace zazorededa
