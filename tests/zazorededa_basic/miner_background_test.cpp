// Background mining: processor times, power-supply trees, the percentage, and
// the controller's gate and pause regulation on fixture files and a held clock.
#include <gtest/gtest.h>

#include <fstream>

#include <boost/filesystem.hpp>

#include "address_samples.h"
#include "log_capture.h"
#include "manual_chain_clock.h"
#include "miner_test_support.h"

namespace {

namespace fs = boost::filesystem;
using namespace miner_testing;
using zazorededa::miner;

struct fixture_dir
{
  fs::path root;
  fixture_dir() : root(fs::temp_directory_path() / fs::unique_path("tavrel-bg-%%%%%%%%")) { fs::create_directories(root); }
  ~fixture_dir()
  {
    boost::system::error_code ec;
    fs::remove_all(root, ec);
  }
  std::string put(const std::string& rel, const std::string& content) const
  {
    const fs::path p = root / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p.string(), std::ios::binary | std::ios::trunc) << content;
    return p.string();
  }
  std::string path(const std::string& rel) const { return (root / rel).string(); }
};

// A "/proc/stat" first line with these totals (user, nice, system, idle, then columns that take no part).
std::string stat_line(std::uint64_t busy, std::uint64_t idle)
{
  return "cpu  " + std::to_string(busy) + " 0 0 " + std::to_string(idle) + " 77 0 5 0 0 0\ncpu0 1 2 3 4\n";
}

std::string tri(boost::logic::tribool t)
{
  return boost::logic::indeterminate(t) ? "indeterminate" : (t ? "true" : "false");
}

// The controller's sleeps are the held ones (a second or more); workers sleep less.
std::uint64_t last_held_sleep(manual_chain_clock& clock)
{
  const std::vector<std::uint64_t> s = clock.sleeps();
  for (auto it = s.rbegin(); it != s.rend(); ++it)
    if (*it >= 1000)
      return *it;
  return 0;
}

} // namespace

TEST(background_mining, percent_of_total)
{
  struct row
  {
    std::uint64_t part, total;
    unsigned want;
  };
  const row rows[] = {{1, 3, 34}, {1, 2, 50}, {0, 5, 0}, {5, 5, 100}, {89, 100, 89}, {90, 100, 90},
                      {1, 1000, 1}, {0, 0, 0},  {3, 0, 0}, {7, 5, 100},  {~0ull, 1, 100}};
  for (const row& r : rows)
    EXPECT_EQ(r.want, miner::get_percent_of_total(r.part, r.total)) << r.part << "/" << r.total;
}

TEST(background_mining, system_times)
{
  fixture_dir d;
  std::uint64_t total = 0, idle = 0;
  EXPECT_TRUE(miner::get_system_times(total, idle, d.put("stat", "cpu  10 20 30 40 50 60 70\n")));
  EXPECT_EQ(100u, total);
  EXPECT_EQ(40u, idle);
  log_capture cap("miner:ERROR");
  const std::string short_line = d.put("short", "cpu  10 20 30\n");
  EXPECT_FALSE(miner::get_system_times(total, idle, short_line));
  EXPECT_EQ(1u, cap.count("miner|ERROR|failed to read '" + short_line + "'"));
  const std::string missing = d.path("none");
  EXPECT_FALSE(miner::get_system_times(total, idle, missing));
  EXPECT_EQ(1u, cap.count("miner|ERROR|'" + missing + "' file does not exist"));
  const std::string dir = d.path("adir");
  fs::create_directories(dir);
  EXPECT_FALSE(miner::get_system_times(total, idle, dir));
  // The real one, once.
  EXPECT_TRUE(miner::get_system_times(total, idle));
  EXPECT_GE(total, idle);
  EXPECT_GT(total, 0u);
  std::uint64_t process = 0;
  EXPECT_TRUE(miner::get_process_time(process));
}

TEST(background_mining, power_supply_trees)
{
  {
    fixture_dir d;
    d.put("BAT0/type", "Battery\n");
    d.put("BAT0/status", "Discharging\n");
    d.put("AC/type", "Mains\n");
    d.put("AC/online", "1\n");
    EXPECT_EQ("false", tri(miner::on_battery_power(d.root.string())));
  }
  {
    fixture_dir d;
    d.put("ADP1/type", "Mains\n");
    d.put("ADP1/online", "0\n");
    d.put("BAT1/type", "Battery\n");
    d.put("BAT1/status", "Discharging\n");
    d.put("USB/type", "USB\n");
    EXPECT_EQ("true", tri(miner::on_battery_power(d.root.string())));
    d.put("BAT1/status", "Charging\n");
    EXPECT_EQ("false", tri(miner::on_battery_power(d.root.string())));
    d.put("BAT1/status", "Full\n");
    EXPECT_EQ("false", tri(miner::on_battery_power(d.root.string())));
  }
  // Two batteries: the first listed decides.
  {
    fixture_dir d;
    d.put("BAT0/type", "Battery");
    d.put("BAT1/type", "Battery");
    std::vector<std::string> order;
    for (fs::directory_iterator it(d.root), end; it != end; ++it)
      order.push_back(it->path().filename().string());
    ASSERT_EQ(2u, order.size());
    d.put(order[0] + "/status", "Full\n");
    d.put(order[1] + "/status", "Discharging\n");
    EXPECT_EQ("false", tri(miner::on_battery_power(d.root.string())));
    d.put(order[0] + "/status", "Discharging\n");
    d.put(order[1] + "/status", "Full\n");
    EXPECT_EQ("true", tri(miner::on_battery_power(d.root.string())));
    // An undecided first battery lets the second one decide.
    d.put(order[0] + "/status", "Unknown\n");
    EXPECT_EQ("false", tri(miner::on_battery_power(d.root.string())));
  }
  // Nothing decisive: indeterminate, with one error line per process.
  {
    fixture_dir d;
    d.put("BAT0/type", "Battery\n");
    d.put("BAT0/status", "Not charging\n");
    d.put("\"odd&name\"/type", "Batter\n"); // no supply type at all
    log_capture cap("miner:WARNING");
    EXPECT_EQ("indeterminate", tri(miner::on_battery_power(d.root.string())));
    const std::size_t first = cap.count("couldn't query power status from ");
    EXPECT_LE(first, 1u);
    EXPECT_EQ("indeterminate", tri(miner::on_battery_power(d.root.string())));
    EXPECT_EQ("indeterminate", tri(miner::on_battery_power(d.path("missing"))));
    EXPECT_EQ(first, cap.count("couldn't query power status from "));
    EXPECT_EQ(0u, cap.count("Unable to read from"));
  }
}

namespace {

// A miner with background mining over fixture files; the controller's sleeps
// of a second or more are held until the test steps them.
struct bg_rig
{
  fixture_dir files;
  template_handler handler;
  recording_hasher hasher;
  std::shared_ptr<manual_chain_clock> clock = std::make_shared<manual_chain_clock>();
  miner m{&handler, hasher.callback(), clock};
  std::atomic<std::uint64_t> process_ticks{1000};
  std::atomic<bool> process_ok{true};
  std::uint64_t busy = 0, idle = 0;

  explicit bg_rig(const std::string& power_type = "Mains", const std::string& power_state = "1")
  {
    handler.m_miner = &m;
    hasher.m_miner = &m;
    hasher.m_mode = recording_hasher::mode::never;
    clock->hold_sleeps_from(1000);
    files.put("stat", stat_line(busy, idle));
    set_power(power_type, power_state);
    zazorededa::miner_system_sources s;
    s.proc_stat = files.path("stat");
    s.power_supply_dir = files.path("power");
    s.process_time = [this](std::uint64_t& t) {
      t = process_ticks;
      return process_ok.load();
    };
    m.set_system_sources(s);
  }
  void set_power(const std::string& type, const std::string& state)
  {
    fs::remove_all(files.root / "power");
    files.put("power/PS0/type", type + "\n");
    files.put(type == "Mains" ? "power/PS0/online" : "power/PS0/status", state + "\n");
  }
  // The next reading: total rises by 100, idle by idle_pct; the miner uses miner_pct of it.
  void next_reading(unsigned idle_pct, unsigned miner_pct = 0)
  {
    busy += 100 - idle_pct;
    idle += idle_pct;
    process_ticks += miner_pct;
    files.put("stat", stat_line(busy, idle));
  }
};

} // namespace

TEST(background_mining, gate_opens_at_the_idle_threshold_and_regulates_the_pause)
{
  bg_rig r;
  log_capture cap("miner:DEBUG,global:INFO");
  ASSERT_TRUE(r.m.start(address_samples::sample_address(), 2, true, false));
  EXPECT_EQ(1u, cap.count("miner|WARNING|Background mining controller thread started"));
  ASSERT_TRUE(r.clock->wait_held(1)); // the controller's first sleep: min idle seconds
  EXPECT_EQ(10000u, last_held_sleep(*r.clock));
  EXPECT_TRUE(wait_until([&] { return cap.count("background mining is enabled, but not started, waiting until start triggers") >= 2; }));

  r.next_reading(89);
  ASSERT_TRUE(r.clock->step());
  EXPECT_FALSE(r.m.is_background_mining_started());
  EXPECT_EQ(1u, cap.count("miner|DEBUG|idle percentage is 89"));
  EXPECT_EQ(0u, r.hasher.m_calls.load()); // the workers wait at the gate

  r.next_reading(90);
  ASSERT_TRUE(r.clock->step()); // now held in the one-second sleep after the opening
  EXPECT_TRUE(r.m.is_background_mining_started());
  EXPECT_EQ(1u, cap.count("miner|INFO|cpu is 90% idle, idle threshold is 90%, ac power : 1, background mining started, good luck!"));
  EXPECT_EQ(1000u, last_held_sleep(*r.clock));
  EXPECT_TRUE(wait_until([&] { return r.hasher.m_calls > 0; }));
  ASSERT_TRUE(r.clock->step()); // takes the process-time baseline, then sleeps 10 s
  EXPECT_EQ(10000u, last_held_sleep(*r.clock));

  // Open: the pause moves by (miner share - target) each check, never below 5.
  EXPECT_EQ(400u, r.m.get_extra_sleep_ms());
  r.next_reading(40, 55);
  ASSERT_TRUE(r.clock->step());
  EXPECT_EQ(415u, r.m.get_extra_sleep_ms());
  EXPECT_EQ(1u, cap.count("miner|DEBUG|idle percentage is 40%, miner percentage is 55%, ac power : 1"));
  EXPECT_EQ(1u, cap.count("miner|DEBUG|m_miner_extra_sleep 415"));
  for (int i = 0; i < 10; ++i)
  {
    r.next_reading(95, 1); // -39 each
    ASSERT_TRUE(r.clock->step());
  }
  EXPECT_EQ(25u, r.m.get_extra_sleep_ms());
  r.next_reading(95, 35);
  ASSERT_TRUE(r.clock->step());
  EXPECT_EQ(20u, r.m.get_extra_sleep_ms());
  r.next_reading(95, 10);
  ASSERT_TRUE(r.clock->step());
  EXPECT_EQ(5u, r.m.get_extra_sleep_ms()); // 20 + 10 - 40 is below the floor
  EXPECT_TRUE(r.m.is_background_mining_started());

  // Idle plus miner share under the threshold closes the gate.
  r.next_reading(50, 39);
  ASSERT_TRUE(r.clock->step());
  EXPECT_FALSE(r.m.is_background_mining_started());
  EXPECT_EQ(1u, cap.count("miner|INFO|cpu is 50% idle, idle threshold is 90%, ac power : 1, background mining stopping, thanks for your contribution!"));
  EXPECT_EQ(5u, r.m.get_extra_sleep_ms()); // kept across closings
  EXPECT_EQ(10000u, last_held_sleep(*r.clock));

  // Stop with the gate closed wakes the workers and ends the controller.
  EXPECT_TRUE(r.m.stop());
  EXPECT_EQ(2u, cap.count("global|INFO|Miner thread stopped ["));
  EXPECT_EQ(1u, cap.count("miner|DEBUG|background miner thread interrupted "));
  EXPECT_FALSE(r.m.get_is_background_mining_enabled());
}

TEST(background_mining, battery_and_power_states)
{
  // On battery the gate stays closed, whatever the idle share; readings are not taken.
  {
    bg_rig r("Battery", "Discharging");
    ASSERT_TRUE(r.m.start(address_samples::sample_address(), 1, true, false));
    ASSERT_TRUE(r.clock->wait_held(1));
    r.next_reading(100);
    ASSERT_TRUE(r.clock->step());
    EXPECT_FALSE(r.m.is_background_mining_started());
    // On mains the same reading counts from the last one taken: 100 % idle over both.
    r.set_power("Mains", "1");
    r.next_reading(100);
    ASSERT_TRUE(r.clock->step());
    EXPECT_TRUE(r.m.is_background_mining_started());
    ASSERT_TRUE(r.clock->step());
    // An undecidable power state closes an open gate.
    r.set_power("Battery", "Unknown");
    r.next_reading(100, 0);
    log_capture cap("miner:INFO");
    ASSERT_TRUE(r.clock->step());
    EXPECT_FALSE(r.m.is_background_mining_started());
    EXPECT_EQ(1u, cap.count(", ac power : 0, background mining stopping, thanks for your contribution!"));
    EXPECT_TRUE(r.m.stop());
  }
  // Ignoring the battery: a discharging battery does not keep the gate shut.
  {
    bg_rig r("Battery", "Discharging");
    log_capture cap("miner:INFO");
    ASSERT_TRUE(r.m.start(address_samples::sample_address(), 1, true, true));
    EXPECT_EQ(1u, cap.count("miner|INFO|Ignoring battery"));
    ASSERT_TRUE(r.clock->wait_held(1));
    r.next_reading(95);
    ASSERT_TRUE(r.clock->step());
    EXPECT_TRUE(r.m.is_background_mining_started());
    ASSERT_TRUE(r.clock->step());
    r.set_power("Battery", "Unknown");
    r.next_reading(95, 0);
    ASSERT_TRUE(r.clock->step());
    EXPECT_TRUE(r.m.is_background_mining_started());
    EXPECT_TRUE(r.m.stop());
  }
}

TEST(background_mining, failed_readings)
{
  // No processor times at all: the controller gives up, the workers wait until stopped.
  {
    bg_rig r;
    fs::remove(r.files.path("stat"));
    log_capture cap("miner:ERROR");
    ASSERT_TRUE(r.m.start(address_samples::sample_address(), 1, true, true));
    EXPECT_TRUE(wait_until([&] { return cap.count("get_system_times call failed, background mining will NOT work!") == 1; }));
    EXPECT_TRUE(r.m.stop());
    EXPECT_EQ(0u, r.hasher.m_calls.load());
  }
  // A failed baseline of the process time closes the gate again.
  {
    bg_rig r;
    r.process_ok = false;
    log_capture cap("miner:ERROR");
    ASSERT_TRUE(r.m.start(address_samples::sample_address(), 1, true, true));
    ASSERT_TRUE(r.clock->wait_held(1));
    r.next_reading(95);
    ASSERT_TRUE(r.clock->step());
    EXPECT_TRUE(r.m.is_background_mining_started());
    ASSERT_TRUE(r.clock->step());
    EXPECT_FALSE(r.m.is_background_mining_started());
    EXPECT_EQ(1u, cap.count("miner|ERROR|get_process_time call failed!"));
    // A later reading that fails skips the check and keeps the previous reading.
    fs::remove(r.files.path("stat"));
    ASSERT_TRUE(r.clock->step());
    EXPECT_EQ(1u, cap.count("miner|ERROR|get_system_times call failed"));
    EXPECT_TRUE(r.m.stop());
  }
}
