// Owned outputs carried by file from a view-only wallet to the wallet holding the spend
// key: the view-only wallet exports them (no watch-only refusal: that is its job), the
// full wallet imports them and computes their key images.
#include <exception>
#include <string>
#include <vector>

#include <boost/format.hpp>

#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "wallet/engine/vivero2.h"
#include "zurezudozaza/commands/backend.h"
#include "zurezudozaza/commands/command_context.h"
#include "zurezudozaza/commands/command_record.h"
#include "zurezudozaza/keys_unlock.h"
#include "zurezudozaza/message_writers.h"
#include "zurezudozaza/usage_texts.h"
#include "zurezudozaza/write_failures.h"

namespace zazorededa {

namespace {
const char* const OUTPUTS_SHELL_LOG_CAT = "wallet.zurezudozaza";

void wipe_outputs_text(std::string& s)
{
  if (!s.empty())
    memwipe(&s[0], s.size());
}
} // namespace

bool refused_on_key_device(const tools::vivero2& w)
{
  if (w.get_device_type() == hw::device::SOFTWARE)
    return false;
  fail_msg_writer() << simple_wallet::tr("command not supported by HW wallet");
  return true;
}

bool print_export_usage(const char* usage)
{
  fail_msg_writer() << boost::format(simple_wallet::tr("usage: %s")) % usage;
  return true;
}

// An optional leading "all", then exactly one file name; a lone word is always the name.
bool read_export_file_words(const std::vector<std::string>& args, bool& all, std::string& filename)
{
  std::vector<std::string> words = args;
  all = false;
  if (words.size() >= 2)
  {
    if (words[0] != "all")
      return false;
    all = true;
    words.erase(words.begin());
  }
  if (words.size() != 1)
    return false;
  filename = words[0];
  return true;
}

namespace {
bool export_outputs(command_context& cx, const command_args& args)
{
  tools::vivero2& w = cx.wallet();
  return cx.backend().write_export_file(
      args, USAGE_EXPORT_OUTPUTS,
      [&w](const std::string& filename, bool all) {
        std::string data = w.export_outputs_to_str(all, 0, 0xffffffff);
        const bool saved = w.save_to_file(filename, data);
        wipe_outputs_text(data);
        return saved;
      },
      "Error exporting outputs: ", "Outputs exported to ");
}
} // namespace

bool wallet_backend::write_export_file(const args_t& args, const char* usage,
                                       const std::function<bool(const std::string&, bool)>& write,
                                       const char* error_text, const char* done_text)
{
  bool all = false;
  std::string filename;
  if (!read_export_file_words(args, all, filename))
    return print_export_usage(usage);
  // Asked before any scope and before the password, so that a refused name asks nothing
  // more and the idle thread runs on while the user answers.
  if (!check_file_overwrite(filename))
    return true;
  keys_unlock_scope keys;
  if (!scoped_wallet_unlock(*m_wallet, *m_shell, [this](auto& key) { return verified_password(key); }, keys))
    return true;
  const file_write_step export_step;
  try
  {
    if (!write(filename, all))
    {
      export_step.failure_writer() << simple_wallet::tr("failed to save file ") << filename;
      return true;
    }
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT(OUTPUTS_SHELL_LOG_CAT, error_text << e.what());
    export_step.failure_writer() << error_text << e.what();
    return true;
  }
  success_msg_writer() << simple_wallet::tr(done_text) << filename;
  return true;
}

namespace {
bool import_outputs(command_context& cx, const command_args& args)
{
  tools::vivero2& w = cx.wallet();
  if (args.size() != 1)
    return print_export_usage(USAGE_IMPORT_OUTPUTS);
  const std::string& filename = args[0];
  std::string data;
  if (!tools::vivero2::load_from_file(filename, data))
  {
    fail_msg_writer() << simple_wallet::tr("failed to read file ") << filename;
    return true;
  }
  std::size_t outputs = 0;
  try
  {
    keys_unlock_scope keys;
    if (!cx.unlock_keys(keys))
    {
      wipe_outputs_text(data);
      return true;
    }
    outputs = w.import_outputs_from_str(data);
    wipe_outputs_text(data);
  }
  catch (const std::exception& e)
  {
    wipe_outputs_text(data);
    fail_msg_writer() << "Failed to import outputs " << filename << ": " << e.what();
    return true;
  }
  success_msg_writer() << outputs << " outputs imported";
  return true;
}
} // namespace

// ---------------------------------------------------------------- records

extern constexpr const char* USAGE_EXPORT_OUTPUTS = "export_outputs [all] <filename>";
extern constexpr const char* USAGE_IMPORT_OUTPUTS = "import_outputs <filename>";

namespace {
constexpr shell_command outputs_exchange_records[] = {
  {"export_outputs", USAGE_EXPORT_OUTPUTS,
   "Export a set of outputs owned by this wallet.",
   &export_outputs,
   refused_on_device().not_in_background("cannot export outputs")},
  {"import_outputs", USAGE_IMPORT_OUTPUTS,
   "Import a set of outputs owned by this wallet.",
   &import_outputs,
   refused_on_device().not_in_background("cannot import outputs")},
};
} // namespace

extern constexpr shell_command_list outputs_exchange_commands{outputs_exchange_records};

} // namespace zazorededa
