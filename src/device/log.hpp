// Hex renderings of the bytes exchanged with a key device, for debugging the link.
// They carry no part of any protocol.
#pragma once

#include <cstddef>
#include <string>

namespace hw {

// Writes 2 * len lower-case hex digits and a NUL into to_buff. Throws
// std::runtime_error, leaving to_buff untouched, unless 2 * len < to_len.
void buffer_to_str(char* to_buff, std::size_t to_len, const char* buff, std::size_t len);

// One debug line "<msg>: <hex>" in category "device"; throws for more than 512 bytes,
// whether or not debug records are enabled.
void log_hexbuffer(const std::string& msg, const char* buff, std::size_t len);

// One debug line "<msg>: <info>" in category "device".
void log_message(const std::string& msg, const std::string& info);

} // namespace hw
