// Measuring and wrapping UTF-8 text by terminal columns (wcwidth under the
// character locale in force), not by bytes.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tools {

// The characters that fit in columns plus the character at which the budget ran
// out (not counted), with the counted width. Invalid UTF-8 gives the whole text
// and its byte length, and logs an error.
std::pair<std::string, std::size_t> get_string_prefix_by_width(const std::string& text, std::size_t columns);

std::size_t get_string_width(const std::string& text);

// Lines of words separated by single blanks, each at most columns wide (a word
// wider than that is cut into pieces); with their widths.
std::vector<std::pair<std::string, std::size_t>> split_line_by_width(const std::string& line, std::size_t columns);

// Each newline-separated piece wrapped as above; runs of newlines count as one.
std::vector<std::pair<std::string, std::size_t>> split_string_by_width(const std::string& text, std::size_t columns);

} // namespace tools
