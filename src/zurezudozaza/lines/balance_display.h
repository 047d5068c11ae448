// Texts the shell's balance and history output share.
#pragma once

#include <chrono>
#include <string>

namespace zazorededa {

// A duration in the shell's short words ("45 seconds", "3 days", "a long time"). Negative
// counts are taken as their unsigned 64-bit value.
std::string get_human_readable_timespan(std::chrono::seconds seconds);

} // namespace zazorededa
