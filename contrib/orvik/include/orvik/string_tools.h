// Small text helpers: IPv4 text, hex checks, case-insensitive comparison, file
// name parts and the program's own name and folder.
#pragma once

#include <cstdint>
#include <string>

namespace orvik {
namespace string_tools {

// Dotted text of an IPv4 address held in network byte order; "[failed]" if none.
std::string get_ip_string_from_int32(std::uint32_t ip);
// inet_addr() of the text (network byte order). False for anything inet_addr
// refuses, and so also for 255.255.255.255.
bool get_ip_int32_from_string(std::uint32_t& ip, const std::string& text);
// An address, optionally followed by ':' and a decimal port; port 0 without one.
bool parse_peer_from_string(std::uint32_t& ip, std::uint16_t& port, const std::string& text);

// Exactly length characters, each a hex digit.
bool validate_hex(std::uint64_t length, const std::string& text);

// NOTE: the reverse of an equality test: false when the texts match ignoring case.
bool compare_no_case(const std::string& a, const std::string& b);

// Filled once at start-up from argv[0]; empty before that.
const std::string& get_current_module_name();
const std::string& get_current_module_folder();
void set_module_name_and_folder(const std::string& path);

std::string pad_string(std::string text, std::size_t width, char fill = ' ', bool left = false);

// The extension of the last path element (from its last '.'), without the dot.
std::string get_extension(const std::string& path);
// The path without that extension and its dot.
std::string cut_off_extension(const std::string& path);

// Decimal text as a stream under the global locale writes it.
std::string num_to_string_fast(std::int64_t value);
// Lower-case hex digits, no prefix, no leading zeros ("0" for 0).
std::string to_string_hex(std::uint32_t value);

} // namespace string_tools
} // namespace orvik
