// Linked into test builds of tavrel-wallet-cli only. With TAVREL_LEDGER_SIMULATOR=1 in
// the environment the program's "Ledger" device talks to the simulator instead of USB;
// TAVREL_LEDGER_SIM_SPEND_KEY and TAVREL_LEDGER_SIM_VIEW_KEY (64 hex digits each) fix
// its keys, which are random otherwise; TAVREL_LEDGER_SIM_LOG names a file that gets one
// line per command the simulator receives; while the file TAVREL_LEDGER_SIM_UNPLUG_FILE
// names exists, the device is unplugged.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "ledger_sim/ledger_sim.hpp"

namespace {

bool key_from_env(const char* name, crypto::secret_key& key)
{
  const char* text = std::getenv(name);
  if (!text || std::strlen(text) != 64)
    return false;
  for (int i = 0; i < 32; ++i) {
    const std::string pair(text + 2 * i, 2);
    char* end = nullptr;
    const unsigned long v = std::strtoul(pair.c_str(), &end, 16);
    if (!end || *end != '\0')
      return false;
    key.data[i] = static_cast<char>(v);
  }
  return true;
}

struct simulator_autostart
{
  std::unique_ptr<ledger_sim::simulator> sim;
  simulator_autostart()
  {
    const char* on = std::getenv("TAVREL_LEDGER_SIMULATOR");
    if (!on || std::strcmp(on, "1") != 0)
      return;
    crypto::secret_key spend, view;
    if (key_from_env("TAVREL_LEDGER_SIM_SPEND_KEY", spend) && key_from_env("TAVREL_LEDGER_SIM_VIEW_KEY", view))
      sim = std::make_unique<ledger_sim::simulator>(spend, view);
    else
      sim = std::make_unique<ledger_sim::simulator>();
    if (const char* log = std::getenv("TAVREL_LEDGER_SIM_LOG"))
      sim->set_command_log(log);
    if (const char* unplug = std::getenv("TAVREL_LEDGER_SIM_UNPLUG_FILE"))
      sim->set_unplug_file(unplug);
    sim->attach();
  }
};

simulator_autostart g_simulator_autostart;

} // namespace
