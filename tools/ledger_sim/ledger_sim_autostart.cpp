// Linked into test builds of tavrel-wallet-cli only. With TAVREL_LEDGER_SIMULATOR=1 in
// the environment the program's "Ledger" device talks to the simulator instead of USB;
// TAVREL_LEDGER_SIM_SPEND_KEY and TAVREL_LEDGER_SIM_VIEW_KEY (64 hex digits each) fix
// its keys, which are random otherwise; TAVREL_LEDGER_SIM_LOG names a file that gets one
// line per command the simulator receives; while the file TAVREL_LEDGER_SIM_UNPLUG_FILE
// names exists, the device is unplugged. With TAVREL_LEDGER_SIM_PIN set, a second device,
// "LedgerPin", is the same driver except that it keeps the wallet's event receiver: it asks
// for that PIN before it connects (and refuses to connect to any other answer) and asks for
// a button press before it hands out the view key, as devices with their own screen do.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "device/device_ledger.hpp"
#include "ledger_sim/ledger_sim.hpp"

namespace {

class pin_ledger : public hw::ledger::device_ledger
{
public:
  explicit pin_ledger(std::string pin) : m_pin(std::move(pin)) {}
  void set_callback(hw::i_device_callback* callback) override { m_callback = callback; }
  bool connect() override
  {
    const std::optional<orvik::wipeable_string> typed = m_callback ? m_callback->on_pin_request() : std::nullopt;
    if (!typed || std::string(typed->data(), typed->size()) != m_pin)
      return false;
    return device_ledger::connect();
  }
  bool get_secret_keys(crypto::secret_key& viewkey, crypto::secret_key& spendkey) override
  {
    if (m_callback)
      m_callback->on_button_request(0);
    return device_ledger::get_secret_keys(viewkey, spendkey);
  }

private:
  std::string m_pin;
  hw::i_device_callback* m_callback = nullptr;
};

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
    if (const char* pin = std::getenv("TAVREL_LEDGER_SIM_PIN"))
    {
      auto* device = new pin_ledger(pin);
      device->set_name("LedgerPin");
      hw::register_device("LedgerPin", device);
    }
  }
};

simulator_autostart g_simulator_autostart;

} // namespace
