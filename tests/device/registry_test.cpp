// Device lookups by descriptor, the failure report, registration and inherited bodies.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "log_capture.h"
#include "device/device.hpp"
#include "device/device_default.hpp"
#include "zazorededa_basic/account.h"
#include "zazorededa_basic/subaddress_index.h"

namespace {

// Stands in for the hardware driver under its registry name until the driver exists.
struct ledger_standin : hw::core::device_default
{
  device_type get_type() const override { return LEDGER; }
};

hw::device& ledger()
{
  static hw::device* dev = [] {
    auto standin = std::make_unique<ledger_standin>();
    standin->set_name("Ledger");
    if (hw::register_device("Ledger", standin.get()))
      standin.release();
    return &hw::get_device("Ledger");
  }();
  return *dev;
}

TEST(device_registry, descriptors_select_by_name_before_the_colon)
{
  hw::device& led = ledger();
  hw::device& def = hw::get_device("default");
  EXPECT_EQ(def.get_name(), "default_core_device");
  EXPECT_EQ(def.get_type(), hw::device::SOFTWARE);
  EXPECT_EQ(led.get_type(), hw::device::LEDGER);

  struct row
  {
    const char* descriptor;
    hw::device* expected;
  };
  const row rows[] = {
      {"Ledger:x", &led}, {"Ledger:", &led}, {"Ledger", &led}, {"Ledger:a:b", &led},
      {"default:", &def}, {"default", &def}, {"default:Ledger", &def},
  };
  for (const auto& r : rows)
    EXPECT_EQ(&hw::get_device(r.descriptor), r.expected) << r.descriptor;
  // References, never copies: the same object every time.
  EXPECT_EQ(&hw::get_device("default"), &hw::get_device("default:"));
}

TEST(device_registry, unknown_descriptor_logs_known_names_in_byte_order_and_throws)
{
  ledger();
  for (const std::string descriptor : {"", ":", ":default", "ledger", "Default", "trezor:x"}) {
    log_capture cap("serialization:ERROR");
    try {
      hw::get_device(descriptor);
      ADD_FAILURE() << "no throw for '" << descriptor << "'";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "device not found: " + descriptor);
    }
    const auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 3u) << descriptor;
    EXPECT_EQ(lines[0], "serialization|ERROR|Device not found in registry: '" + descriptor + "'. Known devices: ");
    EXPECT_EQ(lines[1], "serialization|ERROR| - Ledger");
    EXPECT_EQ(lines[2], "serialization|ERROR| - default");
  }
}

TEST(device_registry, second_registration_under_a_name_is_refused)
{
  hw::device& before = hw::get_device("default");
  auto other = std::make_unique<hw::core::device_default>();
  EXPECT_FALSE(hw::register_device("default", other.get()));
  EXPECT_EQ(&hw::get_device("default"), &before);
  // Still ours: destroying it must not disturb the registry.
  other.reset();
  EXPECT_EQ(hw::get_device("default").get_name(), "default_core_device");

  auto fresh = std::make_unique<hw::core::device_default>();
  fresh->set_name("spare");
  ASSERT_TRUE(hw::register_device("spare", fresh.get()));
  hw::device* spare = fresh.release();
  EXPECT_EQ(&hw::get_device("spare:anything"), spare);
}

TEST(device, mode_and_inherited_bodies)
{
  hw::core::device_default dev;
  EXPECT_EQ(dev.get_mode(), hw::device::NONE);
  EXPECT_EQ(dev.get_name(), "");
  for (auto m : {hw::device::NONE, hw::device::TRANSACTION_CREATE_REAL, hw::device::TRANSACTION_CREATE_FAKE,
                 hw::device::TRANSACTION_PARSE}) {
    EXPECT_TRUE(dev.set_mode(m));
    EXPECT_EQ(dev.get_mode(), m);
  }
  EXPECT_EQ(static_cast<int>(hw::device::TRANSACTION_PARSE), 3);
  EXPECT_EQ(dev.device_protocol(), hw::device::PROTOCOL_DEFAULT);
  EXPECT_TRUE(dev.has_ki_live_refresh());
  EXPECT_FALSE(dev.has_ki_cold_sync());
  EXPECT_FALSE(dev.has_tx_cold_sign());
  EXPECT_FALSE(static_cast<bool>(dev));
  EXPECT_TRUE(dev.try_lock());
  dev.lock();
  dev.lock(); // never blocks
  dev.unlock();
  dev.unlock();

  zazorededa::account_keys keys;
  crypto::public_key out_key{};
  crypto::key_derivation derivation{};
  zazorededa::keypair pair;
  crypto::key_image ki{};
  EXPECT_FALSE(dev.compute_key_image(keys, out_key, derivation, 0, {0, 0}, pair, ki));

  struct cold : hw::device_cold
  {
    void sync_key_images(hw::cold_wallet_hooks*, const std::vector<tools::transfer_details>&,
                         signed_key_images&) override
    {
    }
    void sign_transaction_set(hw::cold_wallet_hooks*, const tools::unsigned_tx_set&, tools::signed_tx_set&,
                              hw::cold_sign_aux&) override
    {
    }
    bool get_public_address_with_no_passphrase(zazorededa::account_public_address&) override { return false; }
  } c;
  EXPECT_FALSE(c.is_get_tx_key_supported());
}

TEST(device, unsupported_key_reads_throw)
{
  hw::device& dev = hw::get_device("default");
  zazorededa::account_public_address address;
  crypto::secret_key a, b;
  const std::string prefix = "device function not supported: ";
  try {
    dev.get_public_address(address);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind(prefix + "get_public_address (", 0), 0u) << e.what();
    EXPECT_EQ(std::string(e.what()).back(), '.');
  }
  try {
    dev.get_secret_keys(a, b);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind(prefix + "get_secret_keys (", 0), 0u) << e.what();
  }
}

} // namespace
