// Mnemonic seeds: 4 bytes become 3 words of a 1626-word list, and a written seed ends
// with a checksum word (CRC-32 of the words' prefixes selects one of them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/crypto.h"
#include "orvik/wipeable_string.h"

namespace Language {
class Base;
}

namespace crypto {
namespace ElectrumWords {

// A view, not a string: no copy built at start in every unit that includes this.
inline constexpr std::string_view old_language_name = "EnglishOld";

// Appends to dst; on false (a malformed seed, malformed UTF-8 included) dst is as it was.
bool words_to_bytes(const orvik::wipeable_string& words, orvik::wipeable_string& dst, std::size_t len, bool duplicate,
                    std::string& language_name);
bool words_to_bytes(const orvik::wipeable_string& words, crypto::secret_key& dst, std::string& language_name);

// Appends to words; false without a log line for a bad length or an unknown language.
bool bytes_to_words(const char* src, std::size_t len, orvik::wipeable_string& words, const std::string& language_name);
bool bytes_to_words(const crypto::secret_key& key, orvik::wipeable_string& words, const std::string& language_name);

std::vector<const Language::Base*> get_language_list();
void get_language_list(std::vector<std::string>& languages, bool english = false);
std::string get_english_name_for(const std::string& name);
bool get_is_old_style_seed(const orvik::wipeable_string& seed);
bool is_valid_language(const std::string& language);

} // namespace ElectrumWords
} // namespace crypto
