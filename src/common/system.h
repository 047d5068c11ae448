// Process-level helpers: start-up checks, file mask and core dumps, the
// concurrency limit, the data folder, exclusive file locks, owner-only scratch
// files, file replacement and copies, and SHA-256 of buffers and files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <functional>
#include <string>
#include <sys/types.h>
#include <system_error>
#include <type_traits>

namespace tools {

// Console logging, locale check, library checks. Always true.
bool on_startup();
// True when the locale had to be reset to "C" because paths failed under it.
bool sanitize_locale();
// File-creation mask 077 when strict, 0 otherwise.
void set_strict_default_file_permissions(bool strict);
bool disable_core_dumps();
// Soft limit of lockable memory in bytes; -1 on failure and when unlimited.
ssize_t get_lockable_memory();

// 0 means the processors the process is given (get_process_cpu_count); larger values are
// capped at the hardware thread count.
void set_max_concurrency(unsigned n);
unsigned get_max_concurrency();
// Processors the process may run on: those of its affinity mask, fewer where its control
// group has a CPU quota; at least 1.
unsigned get_process_cpu_count();
// Whole processors a CPU quota allows, rounded up and at least 1: from the text of a cgroup v2
// cpu.max ("quota period") or from cgroup v1's quota and period. Empty where there is no
// quota ("max", a negative quota) and for text that is neither.
std::optional<unsigned> cpus_of_cpu_max(const std::string& text);
std::optional<unsigned> cpus_of_cfs_quota(const std::string& quota_us, const std::string& period_us);

// $HOME/.tavrel ("//.tavrel" without a home).
std::string get_default_data_dir();
std::string get_nix_version_display_string();
std::string get_os_version_string();
// Whether the disk holding path is rotational; empty when unknown.
std::optional<bool> is_hdd(const char* path);
// Closes every descriptor from fd up to the open-file limit (at most 65536).
void closefrom(int fd);
void clear_screen();

// An exclusive lock on a file, held from construction to destruction. The lock
// belongs to this object's descriptor (open-file-description lock), so opening
// and closing the same file elsewhere in the process does not drop it. A file
// replaced by a rename while it was being locked is opened and locked again: a
// lock on the unlinked old file would guard nothing.
class file_locker
{
public:
  explicit file_locker(const std::string& filename);
  // between_open_and_lock runs after each open, before the lock is taken; tests use
  // it to replace the file at that moment.
  file_locker(const std::string& filename, const std::function<void()>& between_open_and_lock);
  ~file_locker();
  file_locker(const file_locker&) = delete;
  file_locker& operator=(const file_locker&) = delete;
  bool locked() const { return m_fd != -1; }

private:
  int m_fd;
};

// An owner-only, locked scratch file that is removed when the object goes.
class private_file
{
public:
  private_file() noexcept;
  private_file(private_file&& other) noexcept;
  private_file& operator=(private_file&& other) noexcept;
  ~private_file();

  // Empty object on failure; extra_flags are added to the first open (e.g. O_EXCL).
  static private_file create(std::string filename, std::uint32_t extra_flags = 0);
  // Removes an existing file first; the new one must not exist yet.
  static private_file drop_and_recreate(std::string filename);

  std::FILE* handle() const noexcept { return m_handle; }
  const std::string& filename() const noexcept { return m_filename; }

private:
  private_file(std::FILE* handle, std::string filename) noexcept;
  void release() noexcept;

  std::FILE* m_handle;
  std::string m_filename;
};

// Renames old_name over new_name in one step, syncing the file first and the
// folder afterwards so the replacement survives a crash. Fails with the error number
// when old_name cannot be synced (nothing is renamed then) or when the folder cannot
// be synced after the rename (new_name then already holds the new content, but it may
// not survive a crash). A file system that cannot sync at all (EINVAL) is no failure.
std::error_code replace_file(const std::string& old_name, const std::string& new_name);
// Overwrites to with the content of from; throws the file-system error on failure.
void copy_file(const std::string& from, const std::string& to);
bool create_directories_if_necessary(const std::string& path);

bool sha256sum(const std::uint8_t* data, std::size_t len, unsigned char (&out)[32]);
bool sha256sum(const std::string& filename, unsigned char (&out)[32]);

// The same for any 32-byte plain hash type (crypto::hash).
template <typename H, typename = std::enable_if_t<sizeof(H) == 32 && std::is_trivially_copyable<H>::value &&
                                                  !std::is_array<H>::value>>
bool sha256sum(const std::uint8_t* data, std::size_t len, H& hash)
{
  return sha256sum(data, len, reinterpret_cast<unsigned char(&)[32]>(hash));
}
template <typename H, typename = std::enable_if_t<sizeof(H) == 32 && std::is_trivially_copyable<H>::value &&
                                                  !std::is_array<H>::value>>
bool sha256sum(const std::string& filename, H& hash)
{
  return sha256sum(filename, reinterpret_cast<unsigned char(&)[32]>(hash));
}

} // namespace tools
