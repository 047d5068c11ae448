#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "orvik/memwipe.h"
#include "orvik/mlocker.h"
#include "log_capture.h"

namespace {

struct key32 { unsigned char data[32]; };
using secret = orvik::mlocked<tools::scrubbed<key32>>;

// Locked memory of the process in kB, as the kernel counts it.
long vm_lck_kb()
{
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
  {
    if (line.compare(0, 6, "VmLck:") == 0)
      return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// Page-aligned scratch memory in which the test places secrets at chosen offsets.
struct pages
{
  explicit pages(std::size_t count)
    : size(orvik::mlocker::get_page_size() * count),
      base(static_cast<unsigned char*>(std::aligned_alloc(orvik::mlocker::get_page_size(), size)))
  {}
  ~pages() { std::free(base); }
  std::size_t size;
  unsigned char* base;
};

bool kernel_allows_mlock()
{
  pages p(1);
  // Straight to the kernel, as the code under test does (sanitizers stub mlock out).
  if (syscall(SYS_mlock, p.base, p.size) != 0)
    return false;
  syscall(SYS_munlock, p.base, p.size);
  return true;
}

// The counts and VmLck of one scenario: two secrets in one page, then one across a page
// boundary. Returns an empty string on success, else what went wrong.
std::string run_page_scenario(bool expect_locked)
{
  const std::size_t ps = orvik::mlocker::get_page_size();
  const long kb_per_page = static_cast<long>(ps / 1024);
  const std::size_t pages0 = orvik::mlocker::get_num_locked_pages();
  const std::size_t objects0 = orvik::mlocker::get_num_locked_objects();
  const long lck0 = vm_lck_kb();
  auto expect_lck = [&](long extra_pages) { return vm_lck_kb() == lck0 + (expect_locked ? extra_pages * kb_per_page : 0); };

  pages mem(3);
  secret* a = new (mem.base + 64) secret();
  secret* b = new (mem.base + 512) secret();
  if (orvik::mlocker::get_num_locked_pages() != pages0 + 1) return "two secrets in one page: pages";
  if (orvik::mlocker::get_num_locked_objects() != objects0 + 2) return "two secrets in one page: objects";
  if (!expect_lck(1)) return "two secrets in one page: VmLck";

  a->~secret();
  if (orvik::mlocker::get_num_locked_pages() != pages0 + 1) return "one left: pages";
  if (orvik::mlocker::get_num_locked_objects() != objects0 + 1) return "one left: objects";
  if (!expect_lck(1)) return "one left: VmLck (page must stay pinned)";
  b->~secret();
  if (orvik::mlocker::get_num_locked_pages() != pages0) return "none left: pages";
  if (orvik::mlocker::get_num_locked_objects() != objects0) return "none left: objects";
  if (!expect_lck(0)) return "none left: VmLck";

  secret* c = new (mem.base + 2 * ps - 16) secret();
  if (orvik::mlocker::get_num_locked_pages() != pages0 + 2) return "straddling: pages";
  if (orvik::mlocker::get_num_locked_objects() != objects0 + 1) return "straddling: objects";
  if (!expect_lck(2)) return "straddling: VmLck";
  c->~secret();
  if (orvik::mlocker::get_num_locked_pages() != pages0 || !expect_lck(0)) return "straddling released";

  // An empty range touches no page, wherever it points (a wrapped end would walk the
  // whole address space).
  for (void* p : {static_cast<void*>(nullptr), static_cast<void*>(mem.base + ps)})
  {
    orvik::mlocker::lock(p, 0);
    if (orvik::mlocker::get_num_locked_pages() != pages0 || !expect_lck(0)) return "empty range locked a page";
    orvik::mlocker::unlock(p, 0);
    if (orvik::mlocker::get_num_locked_pages() != pages0) return "empty range unlock";
  }
  return "";
}

// Drops CAP_IPC_LOCK so that the memlock limit applies even to root.
bool drop_ipc_lock_capability()
{
  __user_cap_header_struct header{};
  __user_cap_data_struct data[2]{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  if (syscall(SYS_capget, &header, data) != 0)
    return false;
  data[CAP_TO_INDEX(CAP_IPC_LOCK)].effective &= ~CAP_TO_MASK(CAP_IPC_LOCK);
  data[CAP_TO_INDEX(CAP_IPC_LOCK)].permitted &= ~CAP_TO_MASK(CAP_IPC_LOCK);
  return syscall(SYS_capset, &header, data) == 0;
}

} // namespace

TEST(mlocker, page_size_is_the_system_page_size)
{
  EXPECT_EQ(orvik::mlocker::get_page_size(), static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
}

TEST(mlocker, counts_pages_and_objects_against_vmlck)
{
  ASSERT_TRUE(kernel_allows_mlock()) << "mlock of one page refused: the memlock limit is too low for this check";
  EXPECT_EQ(run_page_scenario(true), "");
}

// Locking refused as under `prlimit --memlock=0`: counts as if every lock held, nothing pinned.
TEST(mlocker, refused_locking_still_counts)
{
  // The first failure is reported once per process: here unless this process has had a
  // lock refused already, whoever runs it.
  const bool report_expected = !orvik::mlocker::lock_failure_logged();
  const pid_t pid = fork();
  ASSERT_NE(pid, -1);
  if (pid == 0)
  {
    log_capture cap("mlocker:ERROR");
    const rlimit none{0, 0};
    if (!drop_ipc_lock_capability() && geteuid() == 0)
      _exit(10);
    if (setrlimit(RLIMIT_MEMLOCK, &none) != 0)
      _exit(11);
    if (kernel_allows_mlock())
      _exit(12);
    const std::string res = run_page_scenario(false);
    if (!res.empty())
    {
      fprintf(stderr, "refused scenario failed: %s\n", res.c_str());
      _exit(13);
    }
    if (vm_lck_kb() != 0)
      _exit(14);
    if (!orvik::mlocker::lock_failure_logged())
      _exit(17);
    const auto lines = cap.lines();
    const std::string head = "mlocker|ERROR|Error locking page at 0x";
    const std::string tail = ", subsequent mlock errors will be silenced";
    if (lines.size() != (report_expected ? 1u : 0u))
    {
      fprintf(stderr, "%zu error records, %u expected\n", lines.size(), report_expected ? 1u : 0u);
      _exit(15);
    }
    if (report_expected && (lines[0].rfind(head, 0) != 0 || lines[0].size() < tail.size() ||
                            lines[0].compare(lines[0].size() - tail.size(), tail.size(), tail) != 0))
    {
      fprintf(stderr, "unexpected record: %s\n", lines[0].c_str());
      _exit(16);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(mlocker, unlock_of_unlocked_range_lowers_object_count)
{
  pages mem(2);
  const std::size_t pages0 = orvik::mlocker::get_num_locked_pages();
  const std::size_t objects0 = orvik::mlocker::get_num_locked_objects();
  {
    log_capture cap("mlocker:ERROR");
    const std::size_t ps = orvik::mlocker::get_page_size();
    orvik::mlocker::unlock(mem.base + ps - 16, 32); // two pages, neither locked
    std::ostringstream first, second;
    first << "mlocker|ERROR|Attempt to unlock unlocked page at " << static_cast<void*>(mem.base);
    second << "mlocker|ERROR|Attempt to unlock unlocked page at " << static_cast<void*>(mem.base + ps);
    EXPECT_EQ(cap.lines(), (std::vector<std::string>{first.str(), second.str()}));
  }
  EXPECT_EQ(orvik::mlocker::get_num_locked_pages(), pages0);
  EXPECT_EQ(orvik::mlocker::get_num_locked_objects(), objects0 - 1);
  orvik::mlocker::lock(mem.base, 32);
  EXPECT_EQ(orvik::mlocker::get_num_locked_objects(), objects0);
  EXPECT_EQ(orvik::mlocker::get_num_locked_pages(), pages0 + 1);
  orvik::mlocker::unlock(mem.base, 32);
  EXPECT_EQ(orvik::mlocker::get_num_locked_pages(), pages0);
}

TEST(mlocker, raii_form_locks_for_its_lifetime)
{
  pages mem(1);
  const std::size_t pages0 = orvik::mlocker::get_num_locked_pages();
  {
    orvik::mlocker lock(mem.base, 10);
    EXPECT_EQ(orvik::mlocker::get_num_locked_pages(), pages0 + 1);
  }
  EXPECT_EQ(orvik::mlocker::get_num_locked_pages(), pages0);
}

TEST(mlocked, new_value_is_zero_and_copy_holds_its_own_reference)
{
  const std::size_t objects0 = orvik::mlocker::get_num_locked_objects();
  auto original = std::make_unique<secret>();
  for (unsigned char b : original->data)
    EXPECT_EQ(b, 0);
  std::memset(original->data, 0x42, sizeof(original->data));
  auto copy = std::make_unique<secret>(*original);
  EXPECT_EQ(orvik::mlocker::get_num_locked_objects(), objects0 + 2);
  original.reset();
  EXPECT_EQ(orvik::mlocker::get_num_locked_objects(), objects0 + 1);
  for (unsigned char b : copy->data)
    EXPECT_EQ(b, 0x42);
  // Assignment copies bytes only; the lock count does not move.
  secret other;
  other = *copy;
  EXPECT_EQ(orvik::mlocker::get_num_locked_objects(), objects0 + 2);
  EXPECT_EQ(std::memcmp(other.data, copy->data, 32), 0);
}
