// The two text files the ring commands read: ring files ("set_ring <file>", one key
// image with its ring per line) and spent-output lists ("mark_output_spent <file>",
// "@<amount>" lines and offsets). Reading talks to nothing else, so both grammars run
// alone in tests and under the fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <utility>
#include <vector>

#include "crypto/crypto_types.h"

namespace zazorededa {

// Lines as a reader with a fixed buffer of buffer_size bytes sees them: a longer line is
// cut and its rest comes as the next line; one trailing newline is removed; empty lines
// are skipped.
class buffered_line_reader
{
public:
  buffered_line_reader(std::istream& in, std::size_t buffer_size) : m_in(in), m_buffer_size(buffer_size) {}
  // False at the end of the input.
  bool next(std::string& line);

private:
  std::istream& m_in;
  std::size_t m_buffer_size;
};

constexpr std::size_t ring_file_line_buffer = 4096;
constexpr std::size_t spent_list_line_buffer = 256;

struct ring_line
{
  crypto::key_image key_image{};
  bool relative = false;
  std::vector<std::uint64_t> ring;
};

// One ring file line; false with error set to the failure text that precedes the line.
bool read_ring_line(const std::string& line, ring_line& out, std::string& error);

// The outputs of a spent-output list, gathered line by line.
class spent_list_reader
{
public:
  // Most outputs one list may name; a line that would pass it is refused.
  static constexpr std::uint64_t max_outputs = std::uint64_t(1) << 24;

  // False with error set to the whole failure line; the list is then not to be used.
  bool add_line(const std::string& line, std::string& error);
  const std::vector<std::pair<std::uint64_t, std::uint64_t>>& outputs() const { return m_outputs; }

private:
  static constexpr std::uint64_t no_amount = ~std::uint64_t(0);
  std::uint64_t m_amount = no_amount;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> m_outputs;
};

} // namespace zazorededa
