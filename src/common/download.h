// Downloads of one file over HTTP or HTTPS on a thread of their own, writing the
// body straight to disk and continuing a partial file left by an earlier attempt
// with a range request.
//
// Calling order: download_async once; then any number of download_finished and
// download_error; then download_wait or download_cancel (from one thread at a
// time). The result callback runs exactly once, on the download thread, with the
// download's lock held: no callback may call these functions on its own handle.
// A partial file is never deleted: it is where the next attempt starts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tools {

struct download_thread_control;
typedef std::shared_ptr<download_thread_control> download_async_handle;

// (path, url, success); must not throw.
using download_result_callback = std::function<void(const std::string&, const std::string&, bool)>;
// (path, url, bytes received in this transfer, content length or -1); false stops.
using download_progress_callback =
  std::function<bool(const std::string&, const std::string&, std::uint64_t, std::int64_t)>;
// Bytes available to the user on the file system holding path; throws when unknown.
using free_space_query = std::function<std::uint64_t(const std::string&)>;

std::uint64_t available_space(const std::string& path);

// Starts the thread and returns at once; throws std::system_error when no thread
// can be made.
download_async_handle download_async(const std::string& path, const std::string& url, download_result_callback result,
                                     download_progress_callback progress = download_progress_callback(),
                                     free_space_query space = available_space);
// download_async, then download_wait; the result it reported.
bool download(const std::string& path, const std::string& url,
              download_progress_callback progress = download_progress_callback());

bool download_finished(const download_async_handle& h);
// True until the download ended with success, so also while it runs.
bool download_error(const download_async_handle& h);
// Asks the download to stop and waits for its thread.
bool download_cancel(const download_async_handle& h);
bool download_wait(const download_async_handle& h);

// A byte range as a "Content-Range" value gives it: "bytes first-last/length",
// the length "*" when unknown (length then UINT64_MAX). False for anything else,
// an unsatisfied range ("bytes */length") included.
bool parse_content_range(const std::string& value, std::uint64_t& first, std::uint64_t& last, std::uint64_t& length);

} // namespace tools
