// Lines of a CSV file with fixed-width columns. A field is first fitted to its column,
// then quoted as RFC 4180 asks when it holds a comma, a double quote, CR or LF (its
// double quotes doubled), so that a free text never adds or splits fields.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zazorededa {

struct csv_column
{
  // Right-aligned in this many columns (0: as it is) and, with cut, no longer either.
  std::size_t width = 0;
  bool cut = true;
  // Quoted even when nothing in it needs quotes.
  bool always_quoted = false;
};

// text right-aligned in width columns; with cut, no longer than width either.
std::string fit_column(const std::string& text, std::size_t width, bool cut);

// The field as it stands in the file.
std::string csv_field(const std::string& text, bool always_quoted);

// One line, fields separated by commas, ending in a line break. Fields beyond the
// columns are written as they are; missing fields are empty.
std::string csv_line(const std::vector<csv_column>& columns, const std::vector<std::string>& fields);

} // namespace zazorededa
