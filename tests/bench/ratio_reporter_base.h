// The console reporter the benchmarks with closing ratio lines build on: it passes every
// measured iteration run (no errors, no aggregates) to keep() and prints as usual.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench_support {

class ratio_reporter_base : public benchmark::ConsoleReporter
{
public:
  void ReportRuns(const std::vector<Run>& runs) override
  {
    for (const Run& r : runs)
      if (!r.error_occurred && r.iterations > 0 && r.run_type == Run::RT_Iteration)
        keep(r);
    ConsoleReporter::ReportRuns(runs);
  }

protected:
  using times = std::map<std::string, double>;

  virtual void keep(const Run& r) = 0;

  // The least value of a name: the repetition least disturbed by other load.
  static void keep_least(times& t, const std::string& name, double value)
  {
    const auto it = t.find(name);
    if (it == t.end() || value < it->second)
      t[name] = value;
  }
};

} // namespace bench_support
