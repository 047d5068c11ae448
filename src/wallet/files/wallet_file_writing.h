// How the engine writes its files: every one through the crash-safe writer of
// common/crash_safe_file.h, with the reason of a failure kept for the error raised; and
// the text armour those files may wear, put on and taken off.
#pragma once

#include <functional>
#include <string>
#include <system_error>

#include "wallet/errors/wallet_errors.h"

namespace tools
{
// The bytes go to path crash-safely, as the text armour when armoured; before_rename as
// for write_file_crash_safe. A failure is logged with the path and the system's reason.
std::error_code write_wallet_file(const std::string& path, const std::string& binary, bool armoured,
                                  const std::function<std::error_code(const std::string&)>& before_rename = {});

// The bytes of a whole file as read: as they are unless they hold ASCII_OUTPUT_MAGIC
// anywhere, else the body of the first text-armour block in them (its label and header
// lines unchecked). False when armoured bytes hold no block that decodes.
bool file_bytes_unarmoured(const std::string& bytes, std::string& out);

// The text armour of binary, as armoured files are written; false when it cannot be made.
bool file_bytes_armoured(const std::string& binary, std::string& text);

// Why the last keys-file write of this thread failed, for the error its caller raises
// (the writers report only true or false); empty when nothing was written at all.
std::error_code& last_keys_write_error();
} // namespace tools

// WALLET_THROW_IF for a failed save of file, with the system's reason when there is one.
#define WALLET_THROW_SAVE_ERROR_IF(cond, file, reason)                                                            \
  do                                                                                                          \
  {                                                                                                           \
    if (cond)                                                                                                 \
    {                                                                                                         \
      const std::error_code reason_of_failure = (reason);                                                     \
      if (reason_of_failure)                                                                                  \
        WALLET_THROW_AT_SITE_(#cond ". THROW EXCEPTION: error::file_save_error", error::file_save_error, file, \
                              reason_of_failure);                                                             \
      WALLET_THROW_AT_SITE_(#cond ". THROW EXCEPTION: error::file_save_error", error::file_save_error, file);  \
    }                                                                                                         \
  } while (0)
