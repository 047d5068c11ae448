// Resident memory of a short run: the program given first, run with the words after it,
// beside an empty program linked with the same libraries (given second). Each child is
// stopped at its exit, when everything it did is still resident, and its VmRSS and
// VmHWM are read from /proc. Counters are in MiB.
//
// Usage: bench_startup_memory <program> <empty program> [words for the program...]
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_program;
std::vector<std::string> g_empty;

struct resident
{
  double rss_mib = 0;
  double peak_mib = 0;
};

double status_kib(const std::string& status, const char* field)
{
  const std::size_t at = status.find(field);
  if (at == std::string::npos)
    return -1;
  return std::strtod(status.c_str() + at + std::strlen(field), nullptr);
}

[[noreturn]] void fail(const std::string& what)
{
  std::fprintf(stderr, "startup memory bench: %s\n", what.c_str());
  std::exit(1);
}

resident measure(const std::vector<std::string>& words)
{
  std::vector<char*> argv;
  std::vector<std::string> copy = words;
  for (auto& w : copy)
    argv.push_back(&w[0]);
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0)
    fail("fork failed");
  if (pid == 0)
  {
    // The program's output is not what is measured.
    std::freopen("/dev/null", "w", stdout);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  // The first stop is the exec.
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status))
    fail("the child did not start: " + words[0]);
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
  ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  resident r;
  bool seen_exit = false;
  for (;;)
  {
    if (waitpid(pid, &status, 0) != pid)
      fail("lost the child");
    if (WIFEXITED(status) || WIFSIGNALED(status))
      break;
    int pass = 0;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8)))
    {
      std::ifstream in("/proc/" + std::to_string(pid) + "/status");
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      r.rss_mib = status_kib(text, "VmRSS:") / 1024.0;
      r.peak_mib = status_kib(text, "VmHWM:") / 1024.0;
      seen_exit = true;
    }
    else if (WSTOPSIG(status) != SIGTRAP)
      pass = WSTOPSIG(status);
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(pass)));
  }
  if (!seen_exit || r.rss_mib <= 0)
    fail("no exit stop seen for " + words[0]);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    fail(words[0] + " did not exit cleanly");
  return r;
}

void run_case(benchmark::State& state, const std::vector<std::string>& words)
{
  resident last;
  for (auto _ : state)
    last = measure(words);
  state.counters["VmRSS_MiB"] = last.rss_mib;
  state.counters["VmHWM_MiB"] = last.peak_mib;
}

void program_run(benchmark::State& state) { run_case(state, g_program); }
void empty_program(benchmark::State& state) { run_case(state, g_empty); }

} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (argc < 3)
    fail("usage: bench_startup_memory <program> <empty program> [words...]");
  g_program.push_back(argv[1]);
  g_empty.push_back(argv[2]);
  for (int i = 3; i < argc; ++i)
    g_program.push_back(argv[i]);
  benchmark::RegisterBenchmark("program_run", program_run)->Iterations(5)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("empty_program", empty_program)->Iterations(5)->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
