#include "zazorededa_basic/miner.h"

#include <sys/times.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <limits>
#include <locale>
#include <sstream>

#include <boost/filesystem.hpp>

#include "common/command_line.h"
#include "common/system.h"
#include "crypto/random.h"
#include "crypto/rx-slow-hash.h"
#include "crypto/slow-hash.h"
#include "orvik/debug_lock_sleep.h"
#include "orvik/file_io_utils.h"
#include "orvik/hex.h"
#include "orvik/log.h"
#include "orvik/storages/portable_storage.h"
#include "orvik/string_encoding.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

#define MINER_CAT "miner"

namespace zazorededa {

namespace {

const char* const config_file_name = "miner_conf.json";
const char* const extra_index_key = "current_extra_message_index";
const std::size_t worker_stack_size = 5 * 1024 * 1024;
const std::uint64_t background_check_seconds = 10;

std::string decimal(difficulty_type v)
{
  std::string s;
  do
  {
    s.insert(s.begin(), char('0' + unsigned(v % 10)));
    v /= 10;
  } while (v != 0);
  return s;
}

// A path inside double quotes, with quotes and ampersands marked by an ampersand.
std::string quoted(const std::string& path)
{
  std::string out = "\"";
  for (char c : path)
  {
    if (c == '"' || c == '&')
      out += '&';
    out += c;
  }
  return out + "\"";
}

bool starts_with(const std::string& line, const char* word)
{
  return line.compare(0, std::char_traits<char>::length(word), word) == 0;
}

std::string trim_space(const std::string& s)
{
  const std::locale loc;
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(s[b], loc))
    ++b;
  while (e > b && std::isspace(s[e - 1], loc))
    --e;
  return s.substr(b, e - b);
}

// Set once the power state could not be told, so that its error shows once.
bool error_shown = false;

} // namespace

const command_line::arg_descriptor<std::string> miner::arg_extra_messages = {
  "extra-messages-file", "Specify file for extra messages to include into coinbase transactions", "", true};
const command_line::arg_descriptor<std::string> miner::arg_start_mining = {
  "start-mining", "Specify wallet address to mining for", "", true};
const command_line::arg_descriptor<std::uint32_t> miner::arg_mining_threads = {
  "mining-threads", "Specify mining threads count", 0, true};
const command_line::arg_descriptor<bool> miner::arg_bg_mining_enable = {
  "bg-mining-enable", "enable background mining", false, true};
const command_line::arg_descriptor<bool> miner::arg_bg_mining_ignore_battery = {
  "bg-mining-ignore-battery", "if true, assumes plugged in when unable to query system power status", false, true};
const command_line::arg_descriptor<std::uint64_t> miner::arg_bg_mining_min_idle_interval_seconds = {
  "bg-mining-min-idle-interval", "Specify min lookback interval in seconds for determining idle state", 10, true};
const command_line::arg_descriptor<std::uint16_t> miner::arg_bg_mining_idle_threshold_percentage = {
  "bg-mining-idle-threshold", "Specify minimum avg idle percentage over lookback interval", 90, true};
const command_line::arg_descriptor<std::uint16_t> miner::arg_bg_mining_miner_target_percentage = {
  "bg-mining-miner-target", "Specify maximum percentage cpu use by miner(s)", 40, true};

miner::miner(i_miner_handler* handler, const get_block_hash_t& gbh, std::shared_ptr<tools::chain_clock> clock)
  : m_handler(handler), m_block_hasher(gbh), m_clock(clock ? std::move(clock) : tools::get_system_chain_clock())
{
  m_sources.process_time = &miner::get_process_time;
  std::size_t stack = worker_stack_size;
#ifdef PTHREAD_STACK_MIN
  stack = std::max<std::size_t>(stack, PTHREAD_STACK_MIN);
#endif
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page > 0)
    stack = (stack + std::size_t(page) - 1) / std::size_t(page) * std::size_t(page);
  m_thread_attributes.set_stack_size(stack);
}

miner::~miner()
{
  try
  {
    stop();
  }
  catch (...)
  {
  }
  if (m_controller_thread.joinable())
    m_controller_thread.detach();
}

void miner::init_options(boost::program_options::options_description& desc)
{
  command_line::add_arg(desc, arg_extra_messages);
  command_line::add_arg(desc, arg_start_mining);
  command_line::add_arg(desc, arg_mining_threads);
  command_line::add_arg(desc, arg_bg_mining_enable);
  command_line::add_arg(desc, arg_bg_mining_ignore_battery);
  command_line::add_arg(desc, arg_bg_mining_min_idle_interval_seconds);
  command_line::add_arg(desc, arg_bg_mining_idle_threshold_percentage);
  command_line::add_arg(desc, arg_bg_mining_miner_target_percentage);
}

bool miner::init(const boost::program_options::variables_map& vm, network_type nettype)
{
  if (command_line::has_arg(vm, arg_extra_messages))
  {
    const std::string path = command_line::get_arg(vm, arg_extra_messages);
    std::string buff;
    if (!orvik::file_io_utils::load_file_to_string(path, buff))
    {
      LOG_ERROR_CAT(MINER_CAT, "Failed to load file with extra messages: " << path);
      return false;
    }
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (;;)
    {
      const std::size_t nl = buff.find('\n', from);
      lines.push_back(buff.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
      if (nl == std::string::npos)
        break;
      from = nl + 1;
    }
    m_coinbase_messages.assign(lines.size(), blobdata());
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
      const std::string line = trim_space(lines[i]);
      if (line.empty())
        continue;
      std::string decoded = orvik::string_encoding::base64_decode(line);
      if (decoded == "0")
        decoded.clear();
      m_coinbase_messages[i] = decoded;
    }
    // A bare file name keeps its index file beside it, not in the root folder.
    m_config_folder = boost::filesystem::path(path).parent_path().string();
    if (m_config_folder.empty())
      m_config_folder = ".";
    m_message_index.current_extra_message_index = 0;
    const std::string config_path = m_config_folder + "/" + config_file_name;
    if (!load_config(config_path))
    {
      LOG_ERROR_CAT(MINER_CAT, "Failed to load data from " << config_path);
      return false;
    }
    LOG_INFO_CAT(MINER_CAT, "Loaded " << m_coinbase_messages.size() << " extra messages, current index "
                                      << m_message_index.current_extra_message_index);
  }

  if (command_line::has_arg(vm, arg_start_mining))
  {
    const std::string text = command_line::get_arg(vm, arg_start_mining);
    address_parse_info info;
    if (!get_account_address_from_str(info, nettype, text) || info.is_subaddress)
    {
      LOG_ERROR_CAT(MINER_CAT, "Target account address " << text << " has wrong format, starting daemon canceled");
      return false;
    }
    m_mining_address = info.address;
    m_configured_thread_count = 1;
    m_start_when_synchronized = true;
    if (command_line::has_arg(vm, arg_mining_threads))
      m_configured_thread_count = command_line::get_arg(vm, arg_mining_threads);
  }

  if (command_line::get_arg(vm, arg_bg_mining_enable))
    m_background_mining_enabled = true;
  if (command_line::get_arg(vm, arg_bg_mining_ignore_battery))
    m_assume_mains_power = true;
  if (command_line::has_arg(vm, arg_bg_mining_min_idle_interval_seconds))
    set_min_idle_seconds(command_line::get_arg(vm, arg_bg_mining_min_idle_interval_seconds));
  // Wider values than a percentage are refused here, not cut to eight bits.
  if (command_line::has_arg(vm, arg_bg_mining_idle_threshold_percentage))
  {
    const std::uint16_t v = command_line::get_arg(vm, arg_bg_mining_idle_threshold_percentage);
    if (v <= 0xff)
      set_idle_threshold(std::uint8_t(v));
  }
  if (command_line::has_arg(vm, arg_bg_mining_miner_target_percentage))
  {
    const std::uint16_t v = command_line::get_arg(vm, arg_bg_mining_miner_target_percentage);
    if (v <= 0xff)
      set_mining_target(std::uint8_t(v));
  }
  return true;
}

bool miner::load_config(const std::string& path)
{
  std::string text;
  if (!orvik::file_io_utils::load_file_to_string(path, text))
    return false;
  orvik::serialization::portable_storage ps;
  if (!ps.load_from_json(text))
    return false;
  if (!ps.find_storage_entry(extra_index_key, &ps.root()))
    return true;
  try
  {
    std::uint64_t index = 0;
    ps.get_value(extra_index_key, index, &ps.root());
    m_message_index.current_extra_message_index = index;
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT(MINER_CAT, "Exception on unserializing: " << e.what());
    return false;
  }
  return true;
}

void miner::save_config()
{
  if (m_config_folder.empty())
    return;
  orvik::serialization::portable_storage ps;
  ps.set_value(extra_index_key, std::uint64_t(m_message_index.current_extra_message_index), &ps.root());
  std::string json;
  const std::string path = m_config_folder + "/" + config_file_name;
  // The file is replaced whole (new file, sync, rename): a crash keeps the old index.
  if (!ps.dump_as_json(json, 0, true) || !orvik::file_io_utils::save_string_to_file(path, json))
    LOG_ERROR_CAT(MINER_CAT, "Failed to save data to " << path);
}

std::uint32_t miner::draw_nonce()
{
  if (m_nonce_source)
    return m_nonce_source();
  std::uint32_t n = 0;
  crypto::generate_random_bytes_thread_safe(sizeof(n), reinterpret_cast<std::uint8_t*>(&n));
  return n;
}

void miner::set_nonce_source(std::function<std::uint32_t()> draw)
{
  m_nonce_source = std::move(draw);
}

void miner::set_system_sources(const miner_system_sources& sources)
{
  tools::checked_lock_guard<std::mutex> l(m_sources_lock);
  m_sources = sources;
  if (!m_sources.process_time)
    m_sources.process_time = &miner::get_process_time;
}

bool miner::set_block_template(const block& bl, const difficulty_type& diffic, std::uint64_t height,
                               std::uint64_t /*block_reward*/)
{
  std::lock_guard<std::recursive_mutex> l(m_template_guard);
  m_template_block = bl;
  m_template_difficulty = diffic;
  m_template_height = height;
  ++m_template_number;
  m_starting_nonce = draw_nonce();
  return true;
}

bool miner::request_block_template()
{
  block bl;
  difficulty_type di = 0;
  std::uint64_t height = 0, expected_reward = 0, seed_height = 0;
  crypto::hash seed_hash{};
  blobdata extra_nonce;
  const std::uint64_t index = m_message_index.current_extra_message_index;
  if (!m_coinbase_messages.empty() && index < m_coinbase_messages.size())
    extra_nonce = m_coinbase_messages[index];
  if (!m_handler->get_block_template(bl, m_mining_address, di, height, expected_reward, extra_nonce, seed_height,
                                      seed_hash))
  {
    LOG_ERROR_CAT(MINER_CAT, "Failed to get_block_template(), stopping mining");
    return false;
  }
  set_block_template(bl, di, height, expected_reward);
  return true;
}

bool miner::on_block_chain_update()
{
  if (!is_mining())
    return true;
  return request_block_template();
}

bool miner::timer_fires(interval_timer& t)
{
  return m_clock->wall_us() - t.last_us > t.interval_us;
}

void miner::restart_timer(interval_timer& t)
{
  t.last_us = m_clock->wall_us();
}

bool miner::on_idle()
{
  if (timer_fires(m_template_timer))
  {
    if (is_mining())
      request_block_template();
    restart_timer(m_template_timer);
  }
  if (timer_fires(m_hash_rate_timer))
  {
    merge_hr();
    restart_timer(m_hash_rate_timer);
  }
  if (timer_fires(m_autodetection_timer))
  {
    update_autodetection();
    restart_timer(m_autodetection_timer);
  }
  return true;
}

void miner::merge_hr()
{
  const std::uint64_t now = m_clock->steady_ms();
  if (m_last_merge_time && is_mining())
  {
    m_hash_rate_now = m_hash_counter * 1000 / (now - m_last_merge_time + 1);
    std::lock_guard<std::recursive_mutex> l(m_hash_rate_lock);
    m_recent_hash_rates.push_back(m_hash_rate_now);
    if (m_recent_hash_rates.size() > 19)
      m_recent_hash_rates.pop_front();
    if (m_print_hash_rate)
    {
      std::uint64_t total = 0;
      for (std::uint64_t r : m_recent_hash_rates)
        total += r;
      const float avg = m_recent_hash_rates.empty() ? 0.0f : float(total) / float(m_recent_hash_rates.size());
      const std::ios_base::fmtflags flags = std::cout.flags();
      const std::streamsize precision = std::cout.precision();
      std::cout << "hashrate: " << std::setprecision(4) << std::fixed << avg << std::endl;
      std::cout.flags(flags);
      std::cout.precision(precision);
    }
  }
  m_last_merge_time = now;
  m_hash_counter = 0;
}

std::list<std::uint64_t> miner::get_recent_hash_rates()
{
  std::lock_guard<std::recursive_mutex> l(m_hash_rate_lock);
  return m_recent_hash_rates;
}

std::size_t miner::get_autodetection_sample_count()
{
  std::lock_guard<std::recursive_mutex> l(m_worker_list_lock);
  return m_autodetection_samples.size();
}

void miner::update_autodetection()
{
  std::lock_guard<std::recursive_mutex> l(m_worker_list_lock);
  if (m_autodetection_samples.empty())
    return;
  const std::uint64_t now = m_clock->steady_ns();
  const std::uint64_t dt = now - m_autodetection_samples.back().first;
  if (dt <= 9999999999ull)
    return;
  m_autodetection_samples.back().first = dt;
  m_autodetection_samples.back().second = m_total_hash_counter - m_autodetection_samples.back().second;
  const float rate = m_autodetection_samples.back().second * 1e9f / float(dt);
  LOG_INFO_CAT("global", "Mining autodetection: " << m_autodetection_samples.size() << " threads: " << rate << " H/s");
  bool settled = false;
  if (m_autodetection_samples.size() >= 2)
  {
    const auto& prev = m_autodetection_samples[m_autodetection_samples.size() - 2];
    const float previous = prev.second * 1e9f / float(prev.first);
    if (previous > 0 && rate / previous < 1.02f)
    {
      m_configured_thread_count = std::uint32_t(m_autodetection_samples.size() - 1);
      m_autodetection_samples.clear();
      LOG_INFO_CAT("global", "Optimal number of threads seems to be " << m_configured_thread_count.load());
      settled = true;
    }
  }
  if (!settled)
  {
    m_autodetection_samples.push_back({m_clock->steady_ns(), m_total_hash_counter});
    m_configured_thread_count = std::uint32_t(m_autodetection_samples.size());
  }

  // Restart the workers with the new count.
  m_stop_requested = true;
  wait_workers_gone();
  join_workers();
  m_stop_requested = false;
  m_next_thread_index = 0;
  start_workers_locked();
}

void miner::wait_workers_gone()
{
  while (m_active_worker_count > 0)
  {
    {
      tools::checked_lock_guard<boost::mutex> l(m_background_mutex);
      m_background_wakeup.notify_all();
    }
    m_clock->sleep_ms(100);
  }
}

void miner::join_workers()
{
  // Every worker has left its loop; joining only waits for its return.
  for (boost::thread& t : m_worker_list)
    if (t.joinable())
      t.join();
  m_worker_list.clear();
}

void miner::start_workers_locked()
{
  for (std::uint32_t i = 0; i != m_configured_thread_count; ++i)
    m_worker_list.push_back(boost::thread(m_thread_attributes, [this] { worker_thread(); }));
}

bool miner::start(const account_public_address& adr, std::size_t threads_count, bool do_background,
                  bool ignore_battery)
{
  m_mining_address = adr;
  m_configured_thread_count = static_cast<std::uint32_t>(threads_count);
  if (threads_count == 0)
  {
    std::lock_guard<std::recursive_mutex> l(m_worker_list_lock);
    m_autodetection_samples.clear();
    m_autodetection_samples.push_back({m_clock->steady_ns(), m_total_hash_counter});
    m_configured_thread_count = 1;
  }
  m_starting_nonce = draw_nonce();
  std::lock_guard<std::recursive_mutex> lock(m_worker_list_lock);
  if (is_mining())
  {
    LOG_ERROR_CAT(MINER_CAT, "Starting miner but it's already started");
    return false;
  }
  if (!m_worker_list.empty())
  {
    LOG_ERROR_CAT(MINER_CAT, "Unable to start miner because there are active mining threads");
    return false;
  }
  request_block_template();
  m_stop_requested = false;
  m_next_thread_index = 0;
  set_is_background_mining_enabled(do_background);
  set_ignore_battery(ignore_battery);
  start_workers_locked();
  if (threads_count != 0)
    LOG_INFO_CAT(MINER_CAT, "Mining has started with " << threads_count << " threads, good luck!");
  else
    LOG_INFO_CAT(MINER_CAT, "Mining has started, autodetecting optimal number of threads, good luck!");
  if (get_is_background_mining_enabled())
  {
    if (m_controller_thread.joinable())
      m_controller_thread.detach();
    m_controller_thread = boost::thread(m_thread_attributes, [this] { background_worker_thread(); });
    LOG_WARNING_CAT(MINER_CAT, "Background mining controller thread started");
  }
  if (get_ignore_battery())
    LOG_INFO_CAT(MINER_CAT, "Ignoring battery");
  return true;
}

std::uint64_t miner::get_speed() const
{
  return is_mining() ? m_hash_rate_now.load() : 0;
}

bool miner::stop()
{
  LOG_TRACE_CAT(MINER_CAT, "Miner has received stop signal");
  std::lock_guard<std::recursive_mutex> lock(m_worker_list_lock);
  if (m_worker_list.empty())
  {
    LOG_TRACE_CAT(MINER_CAT, "Not mining - nothing to stop");
    return true;
  }
  send_stop_signal();
  wait_workers_gone();
  m_controller_thread.interrupt();
  if (m_controller_thread.joinable())
    m_controller_thread.join();
  m_background_mining_enabled = false;
  LOG_INFO_CAT(MINER_CAT, "Mining has been stopped, " << m_worker_list.size() << " finished");
  join_workers();
  m_autodetection_samples.clear();
  return true;
}

void miner::on_synchronized()
{
  if (m_start_when_synchronized)
    start(m_mining_address, m_configured_thread_count, get_is_background_mining_enabled(), get_ignore_battery());
}

void miner::pause()
{
  std::lock_guard<std::recursive_mutex> l(m_pause_guard);
  LOG_DEBUG_CAT(MINER_CAT, "miner::pause: " << m_pause_counter << " -> " << (m_pause_counter + 1));
  ++m_pause_counter;
  if (m_pause_counter == 1 && is_mining())
    LOG_DEBUG_CAT(MINER_CAT, "MINING PAUSED");
}

void miner::resume()
{
  std::lock_guard<std::recursive_mutex> l(m_pause_guard);
  LOG_DEBUG_CAT(MINER_CAT, "miner::resume: " << m_pause_counter << " -> " << (m_pause_counter - 1));
  --m_pause_counter;
  if (m_pause_counter < 0)
  {
    m_pause_counter = 0;
    LOG_ERROR_CAT(MINER_CAT, "Unexpected miner::resume() called");
  }
  if (m_pause_counter == 0 && is_mining())
    LOG_DEBUG_CAT(MINER_CAT, "MINING RESUMED");
}

bool miner::find_nonce_for_given_block(const get_block_hash_t& gbh, block& bl, const difficulty_type& diffic,
                                       std::uint64_t height, const crypto::hash* seed_hash)
{
  if (bl.nonce == 0xFFFFFFFFu)
  {
    bl.forget_cached_hashes();
    return false;
  }
  for (;;)
  {
    const unsigned threads = diffic <= 100 ? 0 : tools::get_max_concurrency();
    crypto::hash h;
    gbh(bl, height, seed_hash, threads, h);
    if (check_hash(h, diffic))
    {
      bl.forget_cached_hashes();
      return true;
    }
    ++bl.nonce;
    if (bl.nonce == 0xFFFFFFFFu)
    {
      bl.forget_cached_hashes();
      return false;
    }
  }
}

bool miner::worker_thread()
{
  const std::uint32_t th_local_index = m_next_thread_index++;
  mlog_set_thread_name("[miner " + std::to_string(th_local_index) + "]");
  LOG_INFO_CAT("global", "Miner thread was started [" << th_local_index << "]");
  std::uint32_t nonce = m_starting_nonce + th_local_index;
  std::uint64_t height = 0;
  difficulty_type local_diff = 0;
  std::uint32_t local_template_ver = 0;
  block b;
  bool rx_set = false;
  slow_hash_allocate_state();
  ++m_active_worker_count;
  while (!m_stop_requested)
  {
    if (m_pause_counter)
    {
      m_clock->sleep_ms(100);
      continue;
    }
    if (m_background_mining_enabled)
    {
      m_clock->sleep_ms(m_miner_extra_sleep);
      while (!m_background_mining_running)
      {
        LOG_INFO_CAT("global", "background mining is enabled, but not started, waiting until start triggers");
        tools::checked_unique_lock<boost::mutex, boost::unique_lock<boost::mutex>> started_lock(m_background_mutex);
        if (!m_background_mining_running)
          m_background_wakeup.wait(started_lock.for_wait());
        started_lock.unlock();
        if (m_stop_requested)
          break;
      }
      if (m_stop_requested)
        continue;
    }

    std::uint32_t template_no = m_template_number;
    if (local_template_ver != template_no)
    {
      const std::uint32_t delay = orvik::debug::g_test_dbg_lock_sleep;
      if (delay)
        m_clock->sleep_ms(delay);
      {
        std::lock_guard<std::recursive_mutex> l(m_template_guard);
        b = m_template_block;
        local_diff = m_template_difficulty;
        height = m_template_height;
      }
      template_no = m_template_number;
      nonce = m_starting_nonce + th_local_index;
    }
    if (!template_no)
    {
      LOG_DEBUG_CAT(MINER_CAT, "Block template not set yet");
      m_clock->sleep_ms(1000);
      local_template_ver = 0;
      continue;
    }

    b.nonce = nonce;
    b.forget_cached_hashes();
    if (b.major_version > 11 && !rx_set)
    {
      rx_set_miner_thread(th_local_index + 1, tools::get_max_concurrency());
      rx_set = true;
    }
    crypto::hash h;
    m_block_hasher(b, height, nullptr, tools::get_max_concurrency(), h);
    if (check_hash(h, local_diff))
    {
      ++m_message_index.current_extra_message_index;
      std::ostringstream id;
      const crypto::hash block_id = get_block_hash(b);
      orvik::to_hex::formatted(id, orvik::as_byte_span(block_id));
      LOG_CAT_COLOR(orvik::log::level_info, "global", orvik::log::color_green,
                    "Found block " << id.str() << " at height " << height << " for difficulty: "
                                   << decimal(local_diff));
      block_verification_context bvc;
      if (!m_handler->handle_block_found(b, bvc) || !bvc.m_added_to_main)
        --m_message_index.current_extra_message_index;
      else
        save_config();
    }
    nonce += m_configured_thread_count;
    ++m_hash_counter;
    ++m_total_hash_counter;
    local_template_ver = template_no;
  }
  slow_hash_free_state();
  LOG_INFO_CAT("global", "Miner thread stopped [" << th_local_index << "]");
  --m_active_worker_count;
  return true;
}

bool miner::set_min_idle_seconds(std::uint64_t min_idle_seconds)
{
  if (min_idle_seconds > 3600 || min_idle_seconds < 10)
    return false;
  m_minimum_idle_seconds = min_idle_seconds;
  return true;
}

bool miner::set_idle_threshold(std::uint8_t idle_threshold)
{
  if (idle_threshold > 99)
    return false;
  m_idle_threshold_percent = idle_threshold;
  return true;
}

bool miner::set_mining_target(std::uint8_t mining_target)
{
  if (mining_target > 100 || mining_target < 1)
    return false;
  m_mining_target_percent = mining_target;
  return true;
}

bool miner::get_system_times(std::uint64_t& total_time, std::uint64_t& idle_time, const std::string& proc_stat)
{
  boost::system::error_code ec;
  if (!boost::filesystem::exists(proc_stat, ec))
  {
    LOG_ERROR_CAT(MINER_CAT, "'" << proc_stat << "' file does not exist");
    return false;
  }
  std::ifstream in(proc_stat);
  if (!in)
  {
    LOG_ERROR_CAT(MINER_CAT, "failed to open '" << proc_stat << "'");
    return false;
  }
  std::string line;
  std::getline(in, line);
  std::istringstream l(line);
  l.ignore(65536, ' ');
  std::uint64_t user, nice, system, idle;
  if (!(l >> user >> nice >> system >> idle))
  {
    LOG_ERROR_CAT(MINER_CAT, "failed to read '" << proc_stat << "'");
    return false;
  }
  total_time = user + nice + system + idle;
  idle_time = idle;
  return true;
}

bool miner::get_process_time(std::uint64_t& total_time)
{
  struct tms tms;
  if (::times(&tms) == static_cast<clock_t>(-1))
    return false;
  total_time = std::uint64_t(tms.tms_utime) + std::uint64_t(tms.tms_stime);
  return true;
}

std::uint8_t miner::get_percent_of_total(std::uint64_t some_time, std::uint64_t total_time)
{
  // Two readings inside one clock tick give no share at all, and a part larger
  // than the whole (counters read at different moments) is still the whole.
  if (total_time == 0)
    return 0;
  const float percent = std::ceil(float(some_time) / float(total_time) * 100.0f);
  if (!(percent < 100.0f))
    return 100;
  return static_cast<std::uint8_t>(percent);
}

boost::logic::tribool miner::on_battery_power(const std::string& power_supply_dir)
{
  namespace fs = boost::filesystem;
  boost::logic::tribool on_battery = boost::logic::indeterminate;
  boost::system::error_code ec;
  if (fs::is_directory(power_supply_dir, ec))
  {
    for (fs::directory_iterator it(power_supply_dir, ec), end; !ec && it != end; it.increment(ec))
    {
      const fs::path entry = it->path();
      if (!fs::is_directory(entry, ec))
        continue;
      const fs::path type_path = entry / "type";
      if (!fs::is_regular_file(type_path, ec))
        continue;
      std::ifstream type_file(type_path.string());
      if (!type_file)
      {
        LOG_WARNING_CAT(MINER_CAT, "Unable to read from " << quoted(type_path.string()) << " to check power supply type");
        continue;
      }
      std::string type;
      std::getline(type_file, type);
      if (starts_with(type, "Mains"))
      {
        const fs::path online_path = entry / "online";
        if (fs::is_regular_file(online_path, ec))
        {
          std::ifstream online_file(online_path.string());
          if (!online_file)
          {
            LOG_WARNING_CAT(MINER_CAT, "Unable to read from " << quoted(online_path.string())
                                                              << " to check ac power supply status");
            continue;
          }
          char c = 0;
          if (online_file.get(c) && c == '1')
            return false;
        }
      }
      else if (starts_with(type, "Battery") && boost::logic::indeterminate(on_battery))
      {
        const fs::path status_path = entry / "status";
        if (fs::is_regular_file(status_path, ec))
        {
          std::ifstream status_file(status_path.string());
          if (!status_file)
          {
            LOG_WARNING_CAT(MINER_CAT, "Unable to read from " << quoted(status_path.string())
                                                              << " to check battery power supply status");
            continue;
          }
          std::string status;
          std::getline(status_file, status);
          if (starts_with(status, "Charging") || starts_with(status, "Full"))
            on_battery = false;
          else if (starts_with(status, "Discharging"))
            on_battery = true;
        }
      }
    }
    ec.clear();
    if (!boost::logic::indeterminate(on_battery))
      return on_battery;
  }
  if (!error_shown)
  {
    LOG_ERROR_CAT(MINER_CAT, "couldn't query power status from " << power_supply_dir);
    error_shown = true;
  }
  return boost::logic::indeterminate;
}

bool miner::background_worker_thread()
{
  std::uint64_t prev_total_time, prev_idle_time;
  std::uint64_t current_total_time, current_idle_time;
  std::uint64_t previous_process_time = 0, current_process_time = 0;
  m_background_mining_running = false;

  miner_system_sources sources;
  {
    tools::checked_lock_guard<std::mutex> l(m_sources_lock);
    sources = m_sources;
  }
  if (!get_system_times(prev_total_time, prev_idle_time, sources.proc_stat))
  {
    LOG_ERROR_CAT(MINER_CAT, "get_system_times call failed, background mining will NOT work!");
    return false;
  }

  while (!m_stop_requested)
  {
    try
    {
      m_clock->sleep_ms(1000 * (m_background_mining_running ? background_check_seconds : m_minimum_idle_seconds.load()));

      bool on_ac_power = m_assume_mains_power;
      if (!m_assume_mains_power)
      {
        const boost::logic::tribool battery = on_battery_power(sources.power_supply_dir);
        if (boost::logic::indeterminate(battery))
        {
          if (!m_background_mining_running)
            continue;
          on_ac_power = false;
        }
        else
        {
          on_ac_power = !bool(battery);
          if (!m_background_mining_running && !on_ac_power)
            continue;
        }
      }

      if (!m_background_mining_running)
      {
        if (!get_system_times(current_total_time, current_idle_time, sources.proc_stat))
        {
          LOG_ERROR_CAT(MINER_CAT, "get_system_times call failed");
          continue;
        }
        const std::uint8_t idle_percentage =
          get_percent_of_total(current_idle_time - prev_idle_time, current_total_time - prev_total_time);
        LOG_DEBUG_CAT(MINER_CAT, "idle percentage is " << unsigned(idle_percentage));
        if (idle_percentage >= m_idle_threshold_percent)
        {
          LOG_INFO_CAT(MINER_CAT, "cpu is " << unsigned(idle_percentage) << "% idle, idle threshold is "
                                            << unsigned(m_idle_threshold_percent) << "%, ac power : " << "1"
                                            << ", background mining started, good luck!");
          {
            tools::checked_lock_guard<boost::mutex> l(m_background_mutex);
            m_background_mining_running = true;
          }
          m_background_wakeup.notify_all();
          m_clock->sleep_ms(1000);
          if (!sources.process_time(previous_process_time))
          {
            m_background_mining_running = false;
            LOG_ERROR_CAT(MINER_CAT, "get_process_time call failed!");
          }
        }
        prev_total_time = current_total_time;
        prev_idle_time = current_idle_time;
      }
      else
      {
        if (!get_system_times(current_total_time, current_idle_time, sources.proc_stat))
        {
          LOG_ERROR_CAT(MINER_CAT, "get_system_times call failed");
          continue;
        }
        if (!sources.process_time(current_process_time))
        {
          LOG_ERROR_CAT(MINER_CAT, "get_process_time call failed!");
          continue;
        }
        const std::uint64_t total_diff = current_total_time - prev_total_time;
        const std::uint8_t idle_percentage = get_percent_of_total(current_idle_time - prev_idle_time, total_diff);
        const std::uint8_t process_percentage =
          get_percent_of_total(current_process_time - previous_process_time, total_diff);
        LOG_DEBUG_CAT(MINER_CAT, "idle percentage is " << unsigned(idle_percentage) << "%, miner percentage is "
                                                       << unsigned(process_percentage) << "%, ac power : "
                                                       << (on_ac_power ? "1" : "0"));
        if (idle_percentage + process_percentage < m_idle_threshold_percent || !on_ac_power)
        {
          LOG_INFO_CAT(MINER_CAT, "cpu is " << unsigned(idle_percentage) << "% idle, idle threshold is "
                                            << unsigned(m_idle_threshold_percent) << "%, ac power : "
                                            << (on_ac_power ? "1" : "0")
                                            << ", background mining stopping, thanks for your contribution!");
          m_background_mining_running = false;
          previous_process_time = 0;
          current_process_time = 0;
        }
        else
        {
          previous_process_time = current_process_time;
          const std::int64_t adjusted = std::int64_t(m_miner_extra_sleep) + std::int64_t(process_percentage) -
                                        std::int64_t(m_mining_target_percent);
          m_miner_extra_sleep = std::uint64_t(std::max<std::int64_t>(5, adjusted));
          LOG_DEBUG_CAT(MINER_CAT, "m_miner_extra_sleep " << m_miner_extra_sleep);
        }
        prev_total_time = current_total_time;
        prev_idle_time = current_idle_time;
      }
    }
    catch (const boost::thread_interrupted&)
    {
      LOG_DEBUG_CAT(MINER_CAT, "background miner thread interrupted ");
      continue;
    }
  }
  return true;
}

} // namespace zazorededa
