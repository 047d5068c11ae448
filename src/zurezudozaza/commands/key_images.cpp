// Signed key images at the console: the full wallet writes them to a file, and the
// view-only wallet of the same account reads the file and learns which outputs are spent.
#include <exception>
#include <string>

#include "wallet/engine/vivero2.h"
#include "zazorededa_basic/money.h"
#include "zurezudozaza/commands/backend.h"
#include "zurezudozaza/commands/command_context.h"
#include "zurezudozaza/commands/command_record.h"
#include "zurezudozaza/message_writers.h"
#include "zurezudozaza/usage_texts.h"

namespace zazorededa {

namespace {
bool export_key_images(command_context& cx, const command_args& args)
{
  tools::vivero2& w = cx.wallet();
  if (w.watch_only())
  {
    fail_msg_writer() << simple_wallet::tr("wallet is watch-only and cannot export key images");
    return true;
  }
  return cx.backend().write_export_file(
      args, USAGE_EXPORT_KEY_IMAGES,
      [&w](const std::string& filename, bool all) { return w.export_key_images(filename, all); },
      "Error exporting key images: ", "Signed key images exported to ");
}

bool import_key_images(command_context& cx, const command_args& args)
{
  tools::vivero2& w = cx.wallet();
  if (!w.is_trusted_daemon())
  {
    fail_msg_writer() << simple_wallet::tr("this command requires a trusted daemon. Enable with --trusted-daemon");
    return true;
  }
  if (args.size() != 1)
    return print_export_usage(USAGE_IMPORT_KEY_IMAGES);

  auto pause = cx.shell().idle_pause_scope();
  try
  {
    std::uint64_t spent = 0;
    std::uint64_t unspent = 0;
    const std::uint64_t height = w.import_key_images(args.front(), spent, unspent);
    success_msg_writer() << "Signed key images imported to height " << height << ", "
                         << zazorededa::print_money(spent) << " spent, " << zazorededa::print_money(unspent)
                         << " unspent";
  }
  catch (const std::exception& e)
  {
    fail_msg_writer() << "Failed to import key images: " << e.what();
  }
  return true;
}
} // namespace

// ---------------------------------------------------------------- records

extern constexpr const char* USAGE_EXPORT_KEY_IMAGES = "export_key_images [all] <filename>";
extern constexpr const char* USAGE_IMPORT_KEY_IMAGES = "import_key_images <filename>";

namespace {
constexpr shell_command key_images_records[] = {
  {"export_key_images", USAGE_EXPORT_KEY_IMAGES,
   "Export a signed set of key images to a <filename>.",
   &export_key_images,
   refused_on_device().not_in_background("cannot export key images")},
  {"import_key_images", USAGE_IMPORT_KEY_IMAGES,
   "Import a signed key images list and verify their spent status.",
   &import_key_images,
   refused_on_device().not_in_background("cannot import key images")},
};
} // namespace

extern constexpr shell_command_list key_images_commands{key_images_records};

} // namespace zazorededa
