// The check for a newer release: the published version from the update records, a
// log line for the operator and, at the download levels, the archive fetched in the
// background and kept only when its SHA-256 matches the published hash.
#include "zazorededa_core/node/zazorededa_core.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem.hpp>

#include "common/system.h"
#include "common/updates.h"
#include "common/value_format.h"
#include "common/version.h"
#include "orvik/file_io_utils.h"
#include "orvik/hex.h"
#include "orvik/log.h"
#include "orvik/string_tools.h"

#define UPDATES_CAT "updates"

namespace zazorededa {

namespace {

// A version reaches a URL and a file name: only letters, digits, dots and dashes.
bool is_plain_version(const std::string& version)
{
  if (version.empty())
    return false;
  for (const char c : version)
  {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-';
    if (!ok)
      return false;
  }
  return true;
}

std::string quoted_path(const std::string& path)
{
  std::string out = "\"";
  for (const char c : path)
  {
    if (c == '"' || c == '&')
      out += '&';
    out += c;
  }
  return out + "\"";
}

// The file's SHA-256 as lower-case hex; false when it cannot be read.
bool file_hash_text(const std::string& path, std::string& text)
{
  crypto::hash h;
  if (!tools::sha256sum(path, h))
    return false;
  text = orvik::to_hex::string(orvik::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(h.data), 32));
  return true;
}

} // namespace

bool core::check_updates()
{
  static const char software[] = "pellar";
  static const char buildtag[] = "source";
  static const char subdir[] = "source";

  if (m_offline || m_check_updates_level == 0)
    return true;

  LOG_DEBUG_CAT(UPDATES_CAT, "Checking for a new " << software << " version for " << buildtag);

  std::string version, hash;
  if (!tools::check_updates(software, buildtag, version, hash))
    return false;

  if (!is_plain_version(version))
  {
    LOG_WARNING_CAT(UPDATES_CAT, "Ignoring update record with an unusable version");
    return false;
  }

  if (tools::vercmp(version.c_str(), PELLAR_VERSION) <= 0)
    return true;

  const std::string user_url = tools::get_update_url(software, subdir, buildtag, version, true);
  LOG_CAT_COLOR(::orvik::log::level_info, "global", ::orvik::log::color_cyan,
                "Version " << version << " of " << software << " for " << buildtag << " is available: " << user_url
                           << ", SHA256 hash " << hash);

  if (m_check_updates_level == 1)
    return true;

  const std::string url = tools::get_update_url(software, subdir, buildtag, version, false);
  const std::string filename = url.substr(url.rfind('/') + 1);
  const std::string folder = m_update_folder.empty() ? orvik::string_tools::get_current_module_folder() : m_update_folder;
  const std::string path = (boost::filesystem::path(folder) / filename).string();
  const std::string tmp_path = path + ".tmp";

  {
    tools::checked_lock_guard<std::mutex> lock(m_update_mutex);
    if (m_update_download)
    {
      LOG_DEBUG_CAT(UPDATES_CAT, "Already downloading update");
      return true;
    }

    std::string have_hash;
    // Published hashes may come in either case.
    if (file_hash_text(path, have_hash) && boost::iequals(have_hash, hash))
    {
      LOG_DEBUG_CAT(UPDATES_CAT, "We already have " << quoted_path(path) << " with expected hash");
    }
    else
    {
      LOG_DEBUG_CAT(UPDATES_CAT, "We don't have that file already, downloading");
      if (orvik::file_io_utils::is_file_exist(tmp_path))
        LOG_DEBUG_CAT(UPDATES_CAT, "We have part of the file already, resuming download");
      m_last_update_length = 0;
      m_update_download = tools::download_async(
        tmp_path, url,
        [this, hash, path](const std::string& tmp, const std::string& uri, bool success) {
          on_update_downloaded(tmp, uri, success, hash, path);
        },
        [this](const std::string&, const std::string&, std::uint64_t length, std::int64_t content_length) {
          return on_update_progress(length, content_length);
        });
    }
  }

  if (m_check_updates_level == 3)
    LOG_ERROR_CAT(UPDATES_CAT, "Download/update not implemented yet");
  return true;
}

void core::on_update_downloaded(const std::string& path, const std::string& uri, bool success,
                                const std::string& expected_hash, const std::string& final_path)
{
  bool remove = false, good = true;
  if (success)
  {
    std::string got;
    if (!file_hash_text(path, got))
    {
      LOG_ERROR_CAT(UPDATES_CAT, "Failed to hash " << path);
      remove = true;
      good = false;
    }
    else if (!boost::iequals(got, expected_hash))
    {
      LOG_ERROR_CAT(UPDATES_CAT, "Download from " << uri << " does not match the expected hash");
      remove = true;
      good = false;
    }
  }
  else
  {
    LOG_ERROR_CAT(UPDATES_CAT, "Failed to download " << uri);
    good = false;
  }

  tools::checked_lock_guard<std::mutex> lock(m_update_mutex);
  m_update_download.reset();
  if (success)
  {
    if (!remove)
    {
      if (tools::replace_file(path, final_path))
      {
        LOG_ERROR_CAT(UPDATES_CAT, "Failed to rename downloaded file");
        good = false;
      }
    }
    else
    {
      boost::system::error_code ec;
      if (!boost::filesystem::remove(path, ec) || ec)
        LOG_ERROR_CAT(UPDATES_CAT, "Failed to remove invalid downloaded file");
    }
    if (good)
      LOG_CAT_COLOR(::orvik::log::level_info, UPDATES_CAT, ::orvik::log::color_cyan,
                    "New version downloaded to " << final_path);
  }
}

bool core::on_update_progress(std::uint64_t length, std::int64_t content_length)
{
  if (length >= m_last_update_length + 1024 * 1024 * 10)
  {
    m_last_update_length = length;
    if (content_length < 0)
      LOG_DEBUG_CAT(UPDATES_CAT, "Downloaded " << length << "/unknown");
    else
      LOG_DEBUG_CAT(UPDATES_CAT, "Downloaded " << length << "/" << content_length);
  }
  return true;
}

void core::wait_update_download()
{
  tools::download_async_handle handle;
  {
    tools::checked_lock_guard<std::mutex> lock(m_update_mutex);
    handle = m_update_download;
  }
  if (handle)
    tools::download_wait(handle);
}

} // namespace zazorededa
