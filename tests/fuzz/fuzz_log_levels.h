// The log levels of a fuzz target, set once per process: a target that logs every refused
// input spends its time writing lines instead of reading inputs.
#pragma once

#include "orvik/log.h"

inline void set_fuzz_log_levels_once(const char* levels)
{
  static const bool set = (mlog_set_log(levels), true);
  (void)set;
}
