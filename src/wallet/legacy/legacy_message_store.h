// Readers of the message store files older versions wrote as Boost portable binary
// archives: the envelope, and inside its deciphered data the store. Both throw on any
// malformed input (legacy_archive_error or another std::exception) and never allocate
// more than the bytes left can hold.
#pragma once

#include <string>

#include "wallet/message_store/message_store.h"

namespace tools
{
namespace legacy
{
void read_message_store_envelope(const std::string& bytes, mms::file_data& out);
void read_message_store_contents(const std::string& bytes, mms::store_contents& out);
} // namespace legacy
} // namespace tools
