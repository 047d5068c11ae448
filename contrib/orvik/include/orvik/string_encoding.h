// Base64 with the standard alphabet and '=' padding (RFC 4648, section 4).
#pragma once

#include <cstddef>
#include <string>

namespace orvik {
namespace string_encoding {

// "A-Za-z0-9+/".
const std::string& base64_chars();

// No line breaks are inserted.
std::string base64_encode(const unsigned char* data, std::size_t len);

// Lenient: decoding stops at the first '=' or character outside the alphabet
// and returns what was decoded so far; it never fails.
std::string base64_decode(const std::string& text);

} // namespace string_encoding
} // namespace orvik
