// Ring files and spent-output lists as "set_ring <file>" and "mark_output_spent <file>"
// read them: any text is taken or refused line by line, never a crash, and a taken ring
// line keeps the order its type promises.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include "zurezudozaza/lines/ring_file_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string text(reinterpret_cast<const char*>(data), size);
  {
    std::istringstream in(text);
    zazorededa::buffered_line_reader lines(in, zazorededa::ring_file_line_buffer);
    std::string line;
    while (lines.next(line))
    {
      if (line.empty() || line.size() >= zazorededa::ring_file_line_buffer)
        __builtin_trap();
      zazorededa::ring_line ring;
      std::string error;
      if (!zazorededa::read_ring_line(line, ring, error))
      {
        if (error.empty())
          __builtin_trap();
        continue;
      }
      if (ring.ring.empty())
        __builtin_trap();
      for (std::size_t i = 1; i < ring.ring.size(); ++i)
        if (ring.relative ? ring.ring[i] == 0 : ring.ring[i] <= ring.ring[i - 1])
          __builtin_trap();
    }
  }
  {
    std::istringstream in(text);
    zazorededa::buffered_line_reader lines(in, zazorededa::spent_list_line_buffer);
    zazorededa::spent_list_reader list;
    std::string line;
    std::string error;
    while (lines.next(line) && list.add_line(line, error))
      ;
    if (list.outputs().size() > zazorededa::spent_list_reader::max_outputs)
      __builtin_trap();
  }
  return 0;
}
