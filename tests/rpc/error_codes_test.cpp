#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"
#include "rpc/core_rpc_server_error_codes.h"

using namespace zazorededa;

TEST(rpc_error_codes, every_code_has_its_text)
{
  const struct
  {
    std::int64_t code;
    const char* text;
  } table[] = {
    {-1, "Invalid parameter"},
    {-2, "Height is too large"},
    {-3, "Reserve size is too large"},
    {-4, "Wrong wallet address"},
    {-5, "Internal error"},
    {-6, "Wrong block blob"},
    {-7, "Block not accepted"},
    {-9, "Core is busy"},
    {-10, "Wrong block blob size"},
    {-11, "Unsupported RPC"},
    {-12, "Mining to subaddress is not supported"},
    {-13, "Regtest mode required"},
    {-14, "Payment required"},
    {-15, "Invalid client"},
    {-16, "Payment too low"},
    {-17, "Duplicate payment"},
    {-18, "Stale payment"},
    {-19, "Parameters beyond restricted allowance"},
    {-20, "Command is unsupported in bootstrap mode"},
    {-21, "Payments not enabled"},
  };
  log_capture logs("wallet.vivero2:ERROR");
  for (const auto& row : table)
    EXPECT_STREQ(get_rpc_server_error_message(row.code), row.text) << row.code;
  EXPECT_TRUE(logs.lines().empty());
  EXPECT_EQ(rpc_error_payment_required, -14);
  EXPECT_EQ(rpc_error_payments_not_enabled, -21);
}

TEST(rpc_error_codes, unknown_codes_are_logged)
{
  log_capture logs("wallet.vivero2:ERROR");
  const std::int64_t unknown[] = {-8, -22, 0, 1, std::int64_t(-1) - 0xffffffffll, INT64_MIN};
  for (const std::int64_t code : unknown)
    EXPECT_STREQ(get_rpc_server_error_message(code), "Unknown error") << code;
  EXPECT_EQ(logs.count("wallet.vivero2|ERROR|Unknown error: -8"), 1u);
  EXPECT_EQ(logs.count("wallet.vivero2|ERROR|Unknown error: -4294967296"), 1u);
  EXPECT_EQ(logs.count("wallet.vivero2|ERROR|Unknown error: -9223372036854775808"), 1u);
  EXPECT_EQ(logs.count("|ERROR|Unknown error: "), 6u);
}
