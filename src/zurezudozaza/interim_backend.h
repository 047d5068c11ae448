// The backend of a build without the wallet engine: no wallet can be opened, so the
// shell runs with its own commands only and every engine-side command refuses.
#pragma once

#include "zurezudozaza/shell_backend.h"

namespace zazorededa {

class interim_backend : public shell_backend
{
public:
  bool init(const boost::program_options::variables_map& vm, orvik::wipeable_string& electrum_seed,
            shell_context& shell) override;
  bool has_wallet() const override { return false; }
  bool close() override { return true; }
  bool try_connect_to_daemon(bool silent) override { return false; }
  void initial_refresh() override {}
  void check_refresh() override {}
  void check_mms() override {}
  void check_rpc_payment() override {}
  void stop() override {}
  std::string address_text(std::uint32_t account) override { return std::string(); }
  bool check_connection() override { return false; }
  bool is_synced() override { return false; }
  bool offline() const override { return true; }
  bool auto_refresh() const override { return false; }
  std::uint32_t inactivity_lock_timeout() const override { return 0; }
  bool show_wallet_name_when_locked() const override { return false; }
  bool is_background_wallet() const override { return false; }
  background_sync_type background_sync() const override { return background_sync_type::off; }
  bool is_background_syncing() const override { return false; }
  network_type nettype() const override { return MAINNET; }
  std::string wallet_file() const override { return std::string(); }
  void start_background_sync() override;
  void stop_background_sync(const orvik::wipeable_string& password) override;
  password_answer get_and_verify_password() override;
  std::uint64_t bytes_sent() const override { return 0; }
  std::uint64_t bytes_received() const override { return 0; }
  std::optional<bool> run_command(const std::string& name, const std::vector<std::string>& args) override
  {
    return std::nullopt;
  }
};

} // namespace zazorededa
