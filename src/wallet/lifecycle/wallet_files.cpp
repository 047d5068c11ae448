// Wallet file names, the advisory locks on the keys files, and the whole-file reader and
// writer with the optional text armour.
#include <fstream>
#include <functional>
#include <limits>
#include <memory>

#include <boost/filesystem.hpp>
#include <openssl/bio.h>
#include <openssl/pem.h>

#include "common/crash_safe_file.h"
#include "wallet/engine/vivero2.h"
#include "wallet/files/wallet_file_writing.h"

namespace tools
{
namespace
{
void do_prepare_file_names(const std::string& file_path, std::string& keys_file, std::string& wallet_file,
                           std::string& mms_file)
{
  keys_file = file_path;
  wallet_file = file_path;
  if (boost::filesystem::path(keys_file).extension() == ".keys")
    wallet_file = boost::filesystem::path(wallet_file).replace_extension().string();
  else
    keys_file += ".keys";
  mms_file = file_path + ".mms";
}

bool path_exists_quietly(const std::string& path)
{
  boost::system::error_code ec;
  return boost::filesystem::exists(path, ec) && !ec;
}

struct bio_deleter
{
  void operator()(BIO* b) const { BIO_free_all(b); }
};
} // namespace

bool vivero2::prepare_file_names(const std::string& file_path)
{
  do_prepare_file_names(file_path, m_keys_file, m_wallet_file, m_mms_file);
  return true;
}

void vivero2::wallet_exists(const std::string& file_path, bool& keys_file_exists, bool& wallet_file_exists)
{
  std::string keys_file, wallet_file, mms_file;
  do_prepare_file_names(file_path, keys_file, wallet_file, mms_file);
  keys_file_exists = path_exists_quietly(keys_file);
  wallet_file_exists = path_exists_quietly(wallet_file);
}

bool vivero2::wallet_valid_path_format(const std::string& file_path)
{
  return !file_path.empty();
}

std::string vivero2::make_background_wallet_file_name(const std::string& wallet_file)
{
  return wallet_file + BACKGROUND_WALLET_SUFFIX;
}

std::string vivero2::make_background_keys_file_name(const std::string& wallet_file)
{
  return make_background_wallet_file_name(wallet_file) + ".keys";
}

bool vivero2::lock_keys_file()
{
  if (m_wallet_file.empty())
    return true;
  if (m_keys_file_lock)
  {
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, m_keys_file << " is already locked.");
    return false;
  }
  m_keys_file_lock.reset(new tools::file_locker(m_keys_file));
  return true;
}

bool vivero2::unlock_keys_file()
{
  if (m_wallet_file.empty())
    return true;
  if (!m_keys_file_lock)
  {
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, m_keys_file << " is already unlocked.");
    return false;
  }
  m_keys_file_lock.reset();
  return true;
}

bool vivero2::is_keys_file_locked() const
{
  if (m_wallet_file.empty() || !m_keys_file_lock)
    return false;
  return m_keys_file_lock->locked();
}

bool vivero2::lock_background_keys_file(const std::string& background_keys_file)
{
  if (background_keys_file.empty() || !boost::filesystem::exists(background_keys_file))
    return true;
  if (m_background_keys_file_lock && m_background_keys_file_lock->locked())
    return true;
  m_background_keys_file_lock.reset(new tools::file_locker(background_keys_file));
  return m_background_keys_file_lock->locked();
}

bool vivero2::unlock_background_keys_file()
{
  if (!m_background_keys_file_lock)
  {
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "background keys file locker is not set");
    return false;
  }
  m_background_keys_file_lock.reset();
  return true;
}

bool vivero2::is_background_keys_file_locked() const
{
  return m_background_keys_file_lock && m_background_keys_file_lock->locked();
}

bool vivero2::load_from_file(const std::string& path_to_file, std::string& target_str, std::size_t max_size)
{
  // A folder opens as a stream whose end lies at whatever offset its file system gives it,
  // not a size to read: it is a file that cannot be read.
  boost::system::error_code ignored;
  if (boost::filesystem::is_directory(path_to_file, ignored))
    return false;
  std::string data;
  {
    std::ifstream in(path_to_file, std::ios::binary | std::ios::ate);
    if (!in)
      return false;
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<std::uint64_t>(size) > max_size)
      return false;
    data.resize(static_cast<std::size_t>(size));
    in.seekg(0, std::ios::beg);
    if (!in.read(&data[0], size))
      return false;
  }
  // A cache file can be large: unarmoured bytes move rather than copy.
  if (data.find(ASCII_OUTPUT_MAGIC) == std::string::npos)
  {
    target_str = std::move(data);
    return true;
  }
  return file_bytes_unarmoured(data, target_str);
}

bool file_bytes_unarmoured(const std::string& data, std::string& target_str)
{
  if (data.find(ASCII_OUTPUT_MAGIC) == std::string::npos)
  {
    target_str = data;
    return true;
  }
  // The reader takes an int length; a negative one would make it read up to a zero byte.
  if (data.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return false;
  std::unique_ptr<BIO, bio_deleter> b(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
  if (!b)
    return false;
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* body = nullptr;
  long len = 0;
  const int ok = PEM_read_bio(b.get(), &name, &header, &body, &len);
  bool result = false;
  if (ok == 1)
  {
    try
    {
      target_str = std::string(reinterpret_cast<const char*>(body), static_cast<std::size_t>(len));
      result = true;
    }
    catch (...)
    {
      result = false;
    }
  }
  OPENSSL_free(name);
  OPENSSL_free(header);
  OPENSSL_free(body);
  return result;
}

bool file_bytes_armoured(const std::string& binary, std::string& text)
{
  std::unique_ptr<BIO, bio_deleter> b(BIO_new(BIO_s_mem()));
  if (!b || PEM_write_bio(b.get(), ASCII_OUTPUT_MAGIC.c_str(), "",
                          reinterpret_cast<const unsigned char*>(binary.data()), static_cast<long>(binary.size())) <= 0)
    return false;
  char* out = nullptr;
  const long length = BIO_get_mem_data(b.get(), &out);
  text.assign(out, static_cast<std::size_t>(length));
  return true;
}

std::error_code write_wallet_file(const std::string& path, const std::string& binary, bool armoured,
                                  const std::function<std::error_code(const std::string&)>& before_rename)
{
  std::string bytes;
  if (!armoured)
  {
    bytes = binary;
  }
  // The armour is made in memory so that the file itself goes through the one writer.
  else if (!file_bytes_armoured(binary, bytes))
    return std::make_error_code(std::errc::not_enough_memory);
  const std::error_code e = write_file_crash_safe(path, bytes, before_rename);
  if (e)
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Failed to open wallet file for writing: " << path << ": " << e.message());
  return e;
}

std::error_code& last_keys_write_error()
{
  thread_local std::error_code reason;
  return reason;
}

bool vivero2::save_to_file(const std::string& path_to_file, const std::string& binary, bool is_printable) const
{
  return !write_wallet_file(path_to_file, binary, !is_printable && m_export_format != Binary);
}
} // namespace tools
