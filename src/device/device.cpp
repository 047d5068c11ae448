// The process-wide registry of key devices.
#include "device/device.hpp"

#include <cstdlib>
#include <stdexcept>

#include "device/device_default.hpp"
#include "orvik/log.h"

namespace hw {

namespace ledger {
void register_all(std::map<std::string, std::unique_ptr<device>>& registry);
}

namespace trezor {
// No driver for this family: registration is a no-op by design.
void register_all(std::map<std::string, std::unique_ptr<device>>& registry) {}
void register_all() {}
} // namespace trezor

device_registry::device_registry()
{
  hw::core::register_all(registry);
  hw::ledger::register_all(registry);
  std::atexit(clear_device_registry);
}

bool device_registry::register_device(const std::string& device_name, device* hw_device)
{
  auto it = registry.find(device_name);
  if (it != registry.end())
    return false;
  registry.emplace(device_name, std::unique_ptr<device>(hw_device));
  return true;
}

device& device_registry::get_device(const std::string& device_descriptor)
{
  const std::string key = device_descriptor.substr(0, device_descriptor.find(':'));
  auto it = registry.find(key);
  if (it == registry.end()) {
    LOG_ERROR_CAT("serialization", "Device not found in registry: '" << device_descriptor << "'. Known devices: ");
    for (const auto& entry : registry)
      LOG_ERROR_CAT("serialization", " - " << entry.first);
    throw std::runtime_error("device not found: " + device_descriptor);
  }
  return *it->second;
}

static device_registry* get_device_registry(bool clear = false)
{
  static device_registry* registry = new device_registry();
  if (clear) {
    delete registry;
    registry = nullptr;
  }
  return registry;
}

void clear_device_registry()
{
  get_device_registry(true);
}

device& get_device(const std::string& device_descriptor)
{
  device_registry* registry = get_device_registry();
  if (!registry)
    throw std::runtime_error("device registry already released");
  return registry->get_device(device_descriptor);
}

bool register_device(const std::string& device_name, device* hw_device)
{
  device_registry* registry = get_device_registry();
  if (!registry)
    return false;
  return registry->register_device(device_name, hw_device);
}

} // namespace hw
