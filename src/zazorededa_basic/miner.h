// The block miner: one template from a handler, worker threads that split the
// nonce space of that template, hash-rate accounting, thread-count
// autodetection, and a background controller that mines only while the machine
// is idle and on mains power.
//
// Invariants: workers never take a lock in their inner loop; the template is
// copied only when its number changes. Workers are started only under the
// threads lock and have all left their loop before start or restart goes on.
// Every time read and every sleep goes through the miner's chain clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/logic/tribool.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "common/chain_clock.h"
#include "common/thread_annotations.h"
#include "common/arg_descriptor.h"
#include "crypto/crypto_types.h"
#include "zazorededa_basic/difficulty.h"
#include "zazorededa_basic/tx_block.h"
#include "zazorededa_basic/verification_context.h"
#include "zazorededa_basic/zazorededa_basic.h"
#include "zazorededa_basic/zazorededa_config.h"

namespace zazorededa {

// Implemented by the node core: verifies found blocks and builds templates.
struct i_miner_handler
{
  virtual bool handle_block_found(block& b, block_verification_context& bvc) = 0;
  virtual bool get_block_template(block& b, const account_public_address& adr, difficulty_type& diffic,
                                  std::uint64_t& height, std::uint64_t& expected_reward, const blobdata& ex_nonce,
                                  std::uint64_t& seed_height, crypto::hash& seed_hash) = 0;
  // A template on a named parent (null: the chain top). The miner itself never asks for
  // one, so a handler that serves only the miner may leave it refusing.
  virtual bool get_block_template(block& b, const crypto::hash* prev_block, const account_public_address& adr,
                                  difficulty_type& diffic, std::uint64_t& height, std::uint64_t& expected_reward,
                                  const blobdata& ex_nonce, std::uint64_t& seed_height, crypto::hash& seed_hash)
  {
    (void)b, (void)prev_block, (void)adr, (void)diffic, (void)height, (void)expected_reward, (void)ex_nonce;
    (void)seed_height, (void)seed_hash;
    return false;
  }

protected:
  ~i_miner_handler() = default;
};

// Proof-of-work hash of a block at a height (seed hash may be null, thread
// count for the hash engine). Must always write the output; its result is not read.
typedef std::function<bool(const block&, std::uint64_t, const crypto::hash*, unsigned int, crypto::hash&)>
  get_block_hash_t;

// Where the background controller reads the machine's state; the defaults are
// the real system's.
struct miner_system_sources
{
  std::string proc_stat = "/proc/stat";
  std::string power_supply_dir = "/sys/class/power_supply";
  // The process's own user plus system processor time, in clock ticks.
  std::function<bool(std::uint64_t&)> process_time;
};

class miner
{
public:
  miner(i_miner_handler* handler, const get_block_hash_t& gbh,
        std::shared_ptr<tools::chain_clock> clock = tools::get_system_chain_clock());
  ~miner();
  miner(const miner&) = delete;
  miner& operator=(const miner&) = delete;

  static void init_options(boost::program_options::options_description& desc);
  bool init(const boost::program_options::variables_map& vm, network_type nettype);

  bool set_block_template(const block& bl, const difficulty_type& diffic, std::uint64_t height,
                          std::uint64_t block_reward);
  bool on_block_chain_update();
  // threads_count 0 autodetects.
  bool start(const account_public_address& adr, std::size_t threads_count, bool do_background = false,
             bool ignore_battery = false);
  std::uint64_t get_speed() const;
  std::uint32_t get_threads_count() const { return m_configured_thread_count.load(); }
  void send_stop_signal() { m_stop_requested = true; }
  bool stop();
  bool is_mining() const { return !m_stop_requested; }
  const account_public_address& get_mining_address() const { return m_mining_address; }
  bool on_idle();
  void on_synchronized();
  // Nests: workers idle until every pause has been resumed.
  void pause();
  void resume();
  void do_print_hashrate(bool do_hr) { m_print_hash_rate = do_hr; }
  bool get_is_background_mining_enabled() const { return m_background_mining_enabled; }
  bool set_is_background_mining_enabled(bool value)
  {
    m_background_mining_enabled = value;
    return true;
  }
  bool get_ignore_battery() const { return m_assume_mains_power; }
  void set_ignore_battery(bool ignore_battery) { m_assume_mains_power = ignore_battery; }
  std::uint64_t get_min_idle_seconds() const { return m_minimum_idle_seconds; }
  bool set_min_idle_seconds(std::uint64_t min_idle_seconds);
  std::uint8_t get_idle_threshold() const { return m_idle_threshold_percent; }
  bool set_idle_threshold(std::uint8_t idle_threshold);
  std::uint8_t get_mining_target() const { return m_mining_target_percent; }
  bool set_mining_target(std::uint8_t mining_target);

  // The searches behind mining: tries nonces from the block's own up to
  // 0xFFFFFFFE until the hash meets the difficulty; the block keeps that nonce.
  static bool find_nonce_for_given_block(const get_block_hash_t& gbh, block& bl, const difficulty_type& diffic,
                                         std::uint64_t height, const crypto::hash* seed_hash = nullptr);

  static bool get_system_times(std::uint64_t& total_time, std::uint64_t& idle_time,
                               const std::string& proc_stat = "/proc/stat");
  static bool get_process_time(std::uint64_t& total_time);
  static std::uint8_t get_percent_of_total(std::uint64_t some_time, std::uint64_t total_time);
  static boost::logic::tribool on_battery_power(const std::string& power_supply_dir = "/sys/class/power_supply");

  // Test seams: where the controller reads the machine's state, where new
  // starting nonces come from, and views of state the controller owns.
  void set_system_sources(const miner_system_sources& sources);
  void set_nonce_source(std::function<std::uint32_t()> draw);
  bool is_background_mining_started() const { return m_background_mining_running; }
  std::uint64_t get_extra_sleep_ms() const { return m_miner_extra_sleep; }
  std::uint64_t get_extra_message_index() const { return m_message_index.current_extra_message_index; }
  const std::vector<blobdata>& get_extra_messages() const { return m_coinbase_messages; }
  const std::string& get_config_folder() const { return m_config_folder; }
  std::list<std::uint64_t> get_recent_hash_rates();
  std::size_t get_autodetection_sample_count();

  // Driven by on_idle's timers; public for tests.
  void merge_hr();
  void update_autodetection();

  struct miner_config
  {
    std::atomic<std::uint64_t> current_extra_message_index{0};
  };

  static const command_line::arg_descriptor<std::string> arg_extra_messages;
  static const command_line::arg_descriptor<std::string> arg_start_mining;
  static const command_line::arg_descriptor<std::uint32_t> arg_mining_threads;
  static const command_line::arg_descriptor<bool> arg_bg_mining_enable;
  static const command_line::arg_descriptor<bool> arg_bg_mining_ignore_battery;
  static const command_line::arg_descriptor<std::uint64_t> arg_bg_mining_min_idle_interval_seconds;
  static const command_line::arg_descriptor<std::uint16_t> arg_bg_mining_idle_threshold_percentage;
  static const command_line::arg_descriptor<std::uint16_t> arg_bg_mining_miner_target_percentage;

private:
  // Fires when more than its interval has passed since the last firing; one
  // that never fired fires at once.
  struct interval_timer
  {
    std::uint64_t last_us = 0;
    std::uint64_t interval_us;
  };

  bool worker_thread();
  bool background_worker_thread();
  bool request_block_template();
  void start_workers_locked();
  void wait_workers_gone();
  void join_workers();
  bool load_config(const std::string& path);
  void save_config();
  std::uint32_t draw_nonce();
  bool timer_fires(interval_timer& t);
  void restart_timer(interval_timer& t);

  std::atomic<bool> m_stop_requested{true};
  std::recursive_mutex m_template_guard;
  block m_template_block;
  std::atomic<std::uint32_t> m_template_number{0};
  std::atomic<std::uint32_t> m_starting_nonce{0};
  difficulty_type m_template_difficulty = 0;
  std::uint64_t m_template_height = 0;
  std::atomic<std::uint32_t> m_next_thread_index{0};
  std::atomic<std::uint32_t> m_configured_thread_count{0}; // workers read it as their stride
  std::atomic<std::uint32_t> m_active_worker_count{0};
  std::atomic<std::int32_t> m_pause_counter{0};
  std::recursive_mutex m_pause_guard;

  std::list<boost::thread> m_worker_list;
  std::recursive_mutex m_worker_list_lock;
  i_miner_handler* m_handler;
  get_block_hash_t m_block_hasher;
  std::shared_ptr<tools::chain_clock> m_clock;
  account_public_address m_mining_address{};
  interval_timer m_template_timer{0, 5000000};
  interval_timer m_hash_rate_timer{0, 2000000};
  interval_timer m_autodetection_timer{0, 1000000};
  std::vector<blobdata> m_coinbase_messages;
  miner_config m_message_index;
  std::string m_config_folder;
  std::atomic<std::uint64_t> m_last_merge_time{0};
  std::atomic<std::uint64_t> m_hash_counter{0};
  std::atomic<std::uint64_t> m_total_hash_counter{0};
  std::atomic<std::uint64_t> m_hash_rate_now{0};
  std::recursive_mutex m_hash_rate_lock;
  std::list<std::uint64_t> m_recent_hash_rates;
  bool m_print_hash_rate = false;
  bool m_start_when_synchronized = false;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> m_autodetection_samples;
  boost::thread::attributes m_thread_attributes;

  std::atomic<bool> m_background_mining_enabled{false};
  bool m_assume_mains_power = false;
  std::atomic<bool> m_background_mining_running{false};
  // Pairs with m_background_wakeup: the running flag is set under it, so that a worker
  // that found it false and waits cannot miss the wake-up.
  tools::checked_mutex<boost::mutex> m_background_mutex;
  boost::condition_variable m_background_wakeup;
  boost::thread m_controller_thread;
  // Read by the controller while the setters may run elsewhere.
  std::atomic<std::uint64_t> m_minimum_idle_seconds{10};
  std::atomic<std::uint8_t> m_idle_threshold_percent{90};
  std::atomic<std::uint8_t> m_mining_target_percent{40};
  std::atomic<std::uint64_t> m_miner_extra_sleep{400};

  tools::checked_mutex<std::mutex> m_sources_lock;
  miner_system_sources m_sources GUARDED_BY(m_sources_lock);
  std::function<std::uint32_t()> m_nonce_source;
};

} // namespace zazorededa
