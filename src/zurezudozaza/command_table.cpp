// The console command table: the records of every unit gathered, checked and registered.
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "zurezudozaza/commands/command_record.h"
#include "zurezudozaza/simple_wallet.h"

namespace zazorededa {

// One list per unit that defines commands.
extern const shell_command_list mining_commands, daemon_commands, refresh_commands, balance_commands,
  outputs_commands, single_transfer_commands, transfer_commands, sweep_commands, walletless_commands,
  offline_sets_commands, addresses_commands, backend_commands, secrets_commands, settings_commands,
  proofs_commands, history_commands, notes_commands, key_images_commands, outputs_exchange_commands,
  fee_info_commands, multisig_setup_commands, multisig_signing_commands, mms_commands, rings_commands,
  shell_commands, rpc_payment_commands;

namespace {
const shell_command_list* const command_lists[] = {
  &mining_commands,
  &daemon_commands,
  &refresh_commands,
  &balance_commands,
  &outputs_commands,
  &single_transfer_commands,
  &transfer_commands,
  &sweep_commands,
  &walletless_commands,
  &offline_sets_commands,
  &addresses_commands,
  &backend_commands,
  &secrets_commands,
  &settings_commands,
  &proofs_commands,
  &history_commands,
  &notes_commands,
  &key_images_commands,
  &outputs_exchange_commands,
  &fee_info_commands,
  &multisig_setup_commands,
  &multisig_signing_commands,
  &mms_commands,
  &rings_commands,
  &shell_commands,
  &rpc_payment_commands,
};
} // namespace

std::vector<const shell_command*> gather_shell_commands(const std::vector<const shell_command_list*>& lists)
{
  std::vector<const shell_command*> records;
  std::set<std::string> names;
  for (const shell_command_list* list : lists)
    for (const shell_command& record : *list)
    {
      // The console keeps one entry per name: a second record would silently replace the first.
      if (!names.insert(record.name()).second)
        throw std::logic_error(std::string("two records for the console command ") + record.name());
      if (!record.on_shell() == !record.on_engine())
        throw std::logic_error(std::string("no one handler for the console command ") + record.name());
      records.push_back(&record);
    }
  return records;
}

const std::vector<const shell_command*>& shell_command_table()
{
  static const std::vector<const shell_command*> table = 
    gather_shell_commands({std::begin(command_lists), std::end(command_lists)});
  return table;
}

const shell_command* find_shell_command(const std::string& name)
{
  for (const shell_command* record : shell_command_table())
    if (name == record->name())
      return record;
  return nullptr;
}

void simple_wallet::register_commands()
{
  for (const shell_command* record : shell_command_table())
  {
    orvik::command_handler::command_callback run;
    if (const shell_command::shell_handler handler = record->on_shell())
      run = [this, handler](const args_t& args) { return on_command([&] { return (this->*handler)(args); }); };
    else
    {
      // A help-only entry ("mms init") runs the command its first word names.
      const std::string name(record->name());
      run = [this, command = name.substr(0, name.find(' '))](const args_t& args) {
        return on_command([&] { return m_wallet->run_command(command, args); });
      };
    }
    if (*record->usage())
      m_cmd_binder.set_handler(record->name(), run, tr(record->usage()), tr(record->description()));
    else
      m_cmd_binder.set_handler(record->name(), run, tr(record->description()));
  }
}

} // namespace zazorededa
