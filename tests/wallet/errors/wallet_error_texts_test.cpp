// The rest of the exception family: every class's message, its name as the type
// information gives it (c++filt turns it into the class), its side, and the texts of the
// classes that keep data, called through the class itself and through a base.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "wallet/errors/wallet_errors.h"
#include "zazorededa_basic/money.h"

namespace
{
using namespace tools::error;

std::string demangle(const char* mangled)
{
  FILE* p = ::popen((std::string("c++filt -t '") + mangled + "'").c_str(), "r");
  std::string out;
  char buf[512];
  while (std::size_t n = std::fread(buf, 1, sizeof(buf), p))
    out.append(buf, n);
  ::pclose(p);
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

std::string money(std::uint64_t v)
{
  return zazorededa::print_money(v);
}

struct row
{
  std::function<void()> raise;
  const char* class_name; // as c++filt writes the type-info name
  std::string what;
  bool runtime_side;
};

template <typename E, typename... A>
std::function<void()> raise(A... a)
{
  return [=] { throw E(std::string("L"), a...); };
}

TEST(wallet_error_texts, every_class_message_name_and_side)
{
  const std::vector<row> rows = {
    {raise<unexpected_txin_type>(zazorededa::transaction{}), "tools::error::unexpected_txin_type",
     "one of tx inputs has unexpected type", true},
    {raise<wallet_not_initialized>(), "tools::error::wallet_not_initialized", "wallet is not initialized", true},
    {raise<keys_file_in_use>(std::string("w.keys")), "tools::error::keys_file_in_use",
     "internal error: \"w.keys\" is opened by another wallet program", true},
    {raise<multisig_export_needed>(), "tools::error::multisig_export_needed",
     "This signature was made with stale data: export fresh multisig data, which other participants must then use",
     true},
    {raise<multisig_import_needed>(), "tools::error::multisig_import_needed",
     "Not enough multisig data was found to sign: import multisig data from more other participants", true},
    {raise<password_entry_failed>("no pin"), "tools::error::password_entry_failed", "no pin", true},
    {raise<password_needed>("need it"), "tools::error::password_needed", "need it", true},
    {raise<invalid_password>(), "tools::error::invalid_password", "invalid password", false},
    {raise<invalid_priority>(), "tools::error::invalid_priority", "invalid priority", false},
    {raise<invalid_multisig_seed>(), "tools::error::invalid_multisig_seed", "invalid multisig seed", false},
    {raise<invalid_spend_key>(), "tools::error::invalid_spend_key", "invalid spend key", false},
    {raise<account_index_outofbound>(), "tools::error::account_index_outofbound", "account index is out of bound",
     false},
    {raise<address_index_outofbound>(), "tools::error::address_index_outofbound", "address index is out of bound",
     false},
    {raise<signature_check_failed>("x"), "tools::error::signature_check_failed", "Signature check failed x", false},
    {raise<file_exists>("f"), "tools::error::file_error_base<0>", "file already exists \"f\"", false},
    {raise<file_not_found>("f"), "tools::error::file_error_base<1>", "file not found \"f\"", false},
    {raise<file_read_error>("f"), "tools::error::file_error_base<2>", "failed to read file \"f\"", false},
    {raise<file_save_error>("f"), "tools::error::file_error_base<3>", "failed to save file \"f\"", false},
    {raise<file_save_error>("f", std::make_error_code(std::errc::permission_denied)),
     "tools::error::file_error_base<3>",
     "failed to save file \"f\": " + std::make_error_code(std::errc::permission_denied).message(), false},
    {raise<wallet_files_doesnt_correspond>("k", "w"), "tools::error::wallet_files_doesnt_correspond",
     "file w does not correspond to k", false},
    {raise<acc_outs_lookup_error>(zazorededa::transaction{}, crypto::public_key{}, zazorededa::account_keys{}),
     "tools::error::acc_outs_lookup_error", "account outs lookup error", false},
    {raise<get_tx_pool_error>(), "tools::error::get_tx_pool_error", "error getting transaction pool", false},
    {raise<out_of_hashchain_bounds_error>(), "tools::error::out_of_hashchain_bounds_error",
     "Index out of bounds of hashchain", false},
    {raise<reorg_depth_error>("deep"), "tools::error::reorg_depth_error", "deep", false},
    {raise<incorrect_fork_version>("fork"), "tools::error::incorrect_fork_version", "fork", false},
    {raise<get_blocks_error>("BUSY"), "tools::error::failed_rpc_request<tools::error::refresh_error, 0>",
     "failed to get blocks", false},
    {raise<get_hashes_error>("x"), "tools::error::failed_rpc_request<tools::error::refresh_error, 1>",
     "failed to get hashes", false},
    {raise<get_outs_error>("x"), "tools::error::failed_rpc_request<tools::error::transfer_error, 3>",
     "failed to get random outs", false},
    {raise<wont_reprocess_recent_txs_via_untrusted_daemon>(),
     "tools::error::wont_reprocess_recent_txs_via_untrusted_daemon",
     "The wallet has already seen 1 or more recent transactions than the scanned tx", false},
    {raise<not_enough_unlocked_money>(1u, 2u, 3u), "tools::error::not_enough_unlocked_money",
     "not enough unlocked money", false},
    {raise<not_enough_money>(1u, 2u, 3u), "tools::error::not_enough_money", "not enough money", false},
    {raise<tx_not_possible>(1u, 2u, 3u), "tools::error::tx_not_possible", "tx not possible", false},
    {raise<zero_amount>(), "tools::error::zero_amount", "destination amount is zero", false},
    {raise<zero_destination>(), "tools::error::zero_destination", "transaction has no destination", false},
    {raise<subtract_fee_from_bad_index>(std::int64_t(-3)), "tools::error::subtract_fee_from_bad_index",
     "subtractfeefrom: bad index: -3 (indexes are 0-based)", false},
    {raise<nonzero_unlock_time>(), "tools::error::nonzero_unlock_time",
     "transaction cannot have non-zero unlock time", false},
    {raise<is_key_image_spent_error>("st"), "tools::error::is_key_image_spent_error",
     "error from is_key_image_spent call", false},
    {raise<get_histogram_error>("Expected 0 amount"), "tools::error::get_histogram_error",
     "failed to get output histogram", false},
    {raise<get_output_distribution>("Bad start height"), "tools::error::get_output_distribution",
     "failed to get output distribution", false},
    {raise<background_wallet_already_open>("w.background"), "tools::error::background_wallet_already_open",
     "background wallet w.background is already opened by another wallet program", false},
    {raise<background_custom_password_same_as_wallet_password>(),
     "tools::error::background_custom_password_same_as_wallet_password",
     "custom background password must be different than wallet password", false},
    {raise<no_connection_to_bitmessage>("127.0.0.1:8442"), "tools::error::no_connection_to_bitmessage",
     "no connection to PyBitmessage at address 127.0.0.1:8442", false},
    {raise<bitmessage_api_error>("oops"), "tools::error::bitmessage_api_error", "PyBitmessage returned oops", false},
  };
  for (const auto& r : rows)
  {
    try
    {
      r.raise();
    }
    catch (const wallet_logic_error& e)
    {
      EXPECT_FALSE(r.runtime_side) << r.class_name;
      EXPECT_EQ(r.class_name, demangle(typeid(e).name()));
      EXPECT_EQ(r.what, e.what());
      EXPECT_EQ(std::string("L:") + typeid(e).name() + ": " + r.what, e.to_string());
    }
    catch (const wallet_runtime_error& e)
    {
      EXPECT_TRUE(r.runtime_side) << r.class_name;
      EXPECT_EQ(r.class_name, demangle(typeid(e).name()));
      EXPECT_EQ(r.what, e.what());
      EXPECT_EQ(std::string("L:") + typeid(e).name() + ": " + r.what, e.to_string());
    }
  }
}

TEST(wallet_error_texts, account_index_text)
{
  const account_index_outofbound e(std::string("L"));
  EXPECT_EQ("L:N5tools5error24account_index_outofboundE: account index is out of bound", e.to_string());
}

TEST(wallet_error_texts, own_texts_of_classes_that_keep_data)
{
  const std::string root_prefix = "L:";
  {
    const not_enough_money e(std::string("L"), 1000000000000ull, 2500000000000ull, 77);
    EXPECT_EQ(e.transfer_error::to_string() + ", available = " + money(1000000000000ull) +
                ", tx_amount = " + money(2500000000000ull),
              e.to_string());
    const transfer_error& base = e;
    EXPECT_EQ("L:N5tools5error16not_enough_moneyE: not enough money", base.to_string());
    EXPECT_EQ(std::string::npos, e.to_string().find("77"));
  }
  {
    const tx_not_possible e(std::string("L"), 1, 2, 3);
    EXPECT_EQ(e.transfer_error::to_string() + ", available = " + money(1) +
                ", tx_amount = " + money(2) + ", fee = " + money(3),
              e.to_string());
  }
  {
    const not_enough_outs_to_mix empty(std::string("L"), {}, 15);
    const std::string text = empty.to_string();
    EXPECT_EQ(empty.transfer_error::to_string() + ", ring size = 16, scanty_outs:", text);
    const not_enough_outs_to_mix one(std::string("L"), {{5, 2}}, 10);
    EXPECT_EQ(one.transfer_error::to_string() + ", ring size = 11, scanty_outs:\n" + money(5) +
                " - 2",
              one.to_string());
  }
  {
    const tx_not_constructed e(std::string("L"), {}, {}, zazorededa::MAINNET);
    EXPECT_EQ(e.transfer_error::to_string() + "\nSources:\nDestinations:", e.to_string());
  }
  {
    const tx_too_big by_weight(std::string("L"), 200, 100);
    EXPECT_EQ(by_weight.transfer_error::to_string() + ", tx_weight_limit = 100, tx weight = 200",
              by_weight.to_string());
    EXPECT_STREQ("transaction would be too big", by_weight.what());
    EXPECT_FALSE(by_weight.tx_valid());
  }
  {
    const get_blocks_error e(std::string("L"), "BUSY");
    EXPECT_EQ("L:N5tools5error18failed_rpc_requestINS0_13refresh_errorELi0EEE: failed to get blocks, status = BUSY",
              e.to_string());
  }
  {
    const file_read_error e(std::string("L"), "w.keys");
    EXPECT_EQ("L:N5tools5error15file_error_baseILi2EEE: failed to read file \"w.keys\"", e.to_string());
  }
  {
    const tx_rejected plain(std::string("L"), zazorededa::transaction{}, "Failed", "");
    const std::string text = plain.to_string();
    EXPECT_EQ(0u, text.find(plain.transfer_error::to_string() + ", status = Failed, tx:\n"));
    EXPECT_NE(')', text.back());
    const tx_rejected with_reason(std::string("L"), zazorededa::transaction{}, "Failed", "double spend");
    const std::string t2 = with_reason.to_string();
    EXPECT_EQ(" (double spend)", t2.substr(t2.size() - 15));
  }
  {
    const unsigned old_point = zazorededa::get_default_decimal_point();
    const tx_sum_overflow e(std::string("L"), {}, 5, zazorededa::MAINNET);
    EXPECT_EQ("transaction sum + fee exceeds " + money(std::numeric_limits<std::uint64_t>::max()),
              e.what());
    zazorededa::set_default_decimal_point(old_point == 8 ? 5 : 8);
    EXPECT_NE("transaction sum + fee exceeds " + money(std::numeric_limits<std::uint64_t>::max()),
              e.what());
    zazorededa::set_default_decimal_point(old_point);
    EXPECT_EQ(e.transfer_error::to_string() + ", fee = " + money(5) + ", destinations:",
              e.to_string());
  }
  {
    const wallet_coded_rpc_error e(std::string("L"), "get_info", -14, "Payment required");
    EXPECT_STREQ("error -14 in get_info RPC: Payment required", e.what());
  }
}
} // namespace
