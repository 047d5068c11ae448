// What a log of a transaction build must never hold: a word that singles out the member
// of a ring being spent, a secret key, an input's mask or a payment id in the clear. The
// suites that build transactions name their secrets and check the captured text.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "orvik/hex.h"

class build_log_check
{
public:
  // Words that point at the spent member of a ring.
  build_log_check()
  {
    for (const char* word : {"real_output", "real out", "(real ", "This is the real output", "Selecting real output"})
      m_forbidden.push_back({std::string("the words \"") + word + "\"", word});
  }

  // Bytes of a value that must not appear in hex, under a label for the failure text.
  template <typename T> build_log_check& secret(const std::string& label, const T& value)
  {
    std::vector<std::uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    m_forbidden.push_back({label, orvik::to_hex::string({bytes.data(), bytes.size()})});
    return *this;
  }
  build_log_check& text(const std::string& label, const std::string& value)
  {
    m_forbidden.push_back({label, value});
    return *this;
  }

  // The label of everything found in the log text with the first line holding it; empty
  // when the text is clean.
  std::vector<std::string> leaks(const std::string& log_text) const
  {
    std::vector<std::string> found;
    for (const auto& f : m_forbidden)
    {
      const std::size_t at = log_text.find(f.second);
      if (at == std::string::npos)
        continue;
      const std::size_t begin = log_text.rfind('\n', at);
      const std::size_t from = begin == std::string::npos ? 0 : begin + 1;
      found.push_back(f.first + " in: " + log_text.substr(from, log_text.find('\n', at) - from));
    }
    return found;
  }

private:
  std::vector<std::pair<std::string, std::string>> m_forbidden;
};
