// Wallet exceptions: texts, type names, the records written when one is raised, and
// the mapping of failed daemon answers.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "orvik/log.h"
#include "wallet/errors/wallet_errors.h"
#include "wallet/message_store/message_transporter.h"

namespace {

using namespace tools::error;

std::string demangle_type(const char* mangled)
{
  const std::string cmd = std::string("c++filt -t '") + mangled + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  if (!p)
    return out;
  char buf[512];
  while (std::size_t n = std::fread(buf, 1, sizeof(buf), p))
    out.append(buf, n);
  ::pclose(p);
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

// Records of every category in a temporary file, as "category|LEVEL|file:line|function|message".
class record_capture
{
public:
  explicit record_capture(const char* log_setting)
  {
    char tmpl[] = "/tmp/tavrel-wallet-errors-XXXXXX";
    if (::mkdtemp(tmpl))
      m_dir = tmpl;
    m_file = m_dir + "/capture.log";
    ::setenv("PELLAR_LOGS", "", 1);
    ::setenv("PELLAR_LOG_FORMAT", "%logger|%level|%fbase:%line|%func|%msg", 1);
    mlog_configure(m_file, false);
    mlog_set_log(log_setting);
  }
  ~record_capture()
  {
    mlog_configure("", false);
    ::unsetenv("PELLAR_LOG_FORMAT");
    std::remove(m_file.c_str());
    ::rmdir(m_dir.c_str());
  }
  std::vector<std::string> lines() const
  {
    std::ifstream in(m_file);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);)
      if (l.compare(0, 8, "logging|") != 0) // the logging layer's own notes
        out.push_back(l);
    return out;
  }

private:
  std::string m_dir;
  std::string m_file;
};

struct class_case
{
  std::function<void()> raise;
  std::string class_name;
  std::string what;
  std::string to_string_tail; // after "L:<mangled>: <what>"
  bool runtime_side;
};

template <typename E, typename... Args>
std::function<void()> thrower(Args... args)
{
  return [=] { throw E(std::string("L"), args...); };
}

} // namespace

TEST(wallet_errors, class_table)
{
  const std::vector<class_case> cases = {
    {thrower<wallet_internal_error>("broken state"), "tools::error::wallet_internal_error", "broken state", "",
     true},
    {thrower<daemon_busy>("getblocks.bin"), "tools::error::daemon_busy", "daemon is busy",
     ", request = getblocks.bin", false},
    {thrower<no_connection_to_daemon>("/get_public_nodes"), "tools::error::no_connection_to_daemon",
     "no connection to daemon", ", request = /get_public_nodes", false},
    {thrower<payment_required>("rpc_access_submit_nonce"), "tools::error::payment_required", "payment required",
     ", request = rpc_access_submit_nonce", false},
    {thrower<wallet_generic_rpc_error>("gettransactions", "Failed"), "tools::error::wallet_generic_rpc_error",
     "error in gettransactions RPC: Failed", ", request = gettransactions", false},
    {thrower<wallet_coded_rpc_error>("get_version", -9, "Core is busy"), "tools::error::wallet_coded_rpc_error",
     "error -9 in get_version RPC: Core is busy", ", request = get_version", false},
    {thrower<wallet_coded_rpc_error>("x", 7, ""), "tools::error::wallet_coded_rpc_error", "error 7 in x RPC: ",
     ", request = x", false},
  };
  for (const class_case& c : cases)
  {
    try
    {
      c.raise();
      ADD_FAILURE() << "nothing thrown for " << c.class_name;
    }
    catch (const wallet_logic_error& e)
    {
      ASSERT_FALSE(c.runtime_side) << c.class_name;
      const char* name = typeid(e).name();
      EXPECT_EQ(c.class_name, demangle_type(name));
      EXPECT_EQ(c.what, e.what());
      EXPECT_EQ("L", e.location());
      // Through the root, the root's text with the dynamic class's name.
      EXPECT_EQ(std::string("L:") + name + ": " + c.what, e.to_string());
      if (const wallet_rpc_error* rpc = dynamic_cast<const wallet_rpc_error*>(&e))
      {
        EXPECT_EQ(e.to_string() + c.to_string_tail, rpc->to_string()) << c.class_name;
      }
      // The logic side is not a runtime_error.
      EXPECT_EQ(nullptr, dynamic_cast<const std::runtime_error*>(&e));
    }
    catch (const wallet_runtime_error& e)
    {
      ASSERT_TRUE(c.runtime_side) << c.class_name;
      const char* name = typeid(e).name();
      EXPECT_EQ(c.class_name, demangle_type(name));
      EXPECT_EQ(c.what, e.what());
      EXPECT_EQ(std::string("L:") + name + ": " + c.what, e.to_string());
      EXPECT_EQ(nullptr, dynamic_cast<const std::logic_error*>(&e));
    }
  }
  EXPECT_STREQ("N5tools5error21wallet_internal_errorE", typeid(wallet_internal_error).name());
}

TEST(wallet_errors, kept_data_and_copies)
{
  const wallet_coded_rpc_error coded(std::string("here:1"), "get_info", -14, "Payment required");
  EXPECT_EQ(-14, coded.code());
  EXPECT_EQ("Payment required", coded.status());
  EXPECT_EQ("get_info", coded.request());
  const wallet_generic_rpc_error generic(std::string("here:2"), "hard_fork_info", "BAD");
  EXPECT_EQ("BAD", generic.status());
  wallet_coded_rpc_error copy = coded;
  EXPECT_EQ(coded.to_string(), copy.to_string());
  wallet_coded_rpc_error moved = std::move(copy);
  EXPECT_EQ(coded.what(), std::string(moved.what()));
  EXPECT_EQ(-14, moved.code());
}

namespace {

// Raises from a known line, so the location can be checked.
int g_site_line = 0;
void raise_internal(bool cond)
{
  g_site_line = __LINE__ + 1;
  WALLET_THROW_IF(cond, tools::error::wallet_internal_error, "kdf rounds are zero");
}

int g_built = 0;
struct counted_error : public wallet_logic_error
{
  counted_error(std::string&& location, const std::string& message) : wallet_logic_error(std::move(location), message)
  {
    ++g_built;
  }
};

bool starts_with(const std::string& s, const std::string& prefix)
{
  return s.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

TEST(wallet_errors, raising_writes_site_then_exception_records)
{
  record_capture cap("1");
  try
  {
    raise_internal(true);
    FAIL() << "nothing thrown";
  }
  catch (const std::runtime_error& e)
  {
    const auto* w = dynamic_cast<const wallet_internal_error*>(&e);
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(std::string(__FILE__) + ":" + std::to_string(g_site_line), w->location());
    EXPECT_STREQ("kdf rounds are zero", e.what());
  }
  const std::vector<std::string> lines = cap.lines();
  ASSERT_EQ(2u, lines.size());
  EXPECT_TRUE(starts_with(lines[0], "wallet.vivero2|ERROR|wallet_errors_test.cpp:" + std::to_string(g_site_line) +
                                        "|void {anonymous}::raise_internal(bool)|"))
    << lines[0];
  EXPECT_NE(std::string::npos, lines[0].find("|cond. THROW EXCEPTION: tools::error::wallet_internal_error"));
  EXPECT_TRUE(starts_with(lines[1], "net.http|WARNING|wallet_errors.h:")) << lines[1];
  // The throw function's own signature, with the class and argument types filled in.
  EXPECT_NE(std::string::npos, lines[1].find("|void tools::error::throw_wallet_ex(std::string&&, const Args& ...) "
                                             "[with E = "))
    << lines[1];
  EXPECT_NE(std::string::npos, lines[1].find("wallet_internal_error; Args = {char [20]}")) << lines[1];
  EXPECT_NE(std::string::npos,
            lines[1].find("|" + std::string(__FILE__) + ":" + std::to_string(g_site_line) +
                          ":N5tools5error21wallet_internal_errorE: kdf rounds are zero"))
    << lines[1];
}

TEST(wallet_errors, level_0_keeps_the_site_record_only)
{
  record_capture cap("0");
  EXPECT_THROW(raise_internal(true), wallet_runtime_error);
  const std::vector<std::string> lines = cap.lines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_TRUE(starts_with(lines[0], "wallet.vivero2|ERROR|")) << lines[0];
}

TEST(wallet_errors, logging_never_decides_the_throw)
{
  record_capture cap("wallet.vivero2:FATAL,net.http:FATAL");
  EXPECT_THROW(raise_internal(true), wallet_internal_error);
  EXPECT_TRUE(cap.lines().empty());
}

TEST(wallet_errors, false_condition_writes_and_builds_nothing)
{
  record_capture cap("*:TRACE");
  g_built = 0;
  int evaluated = 0;
  WALLET_THROW_IF(++evaluated == 0, counted_error, "never");
  EXPECT_EQ(1, evaluated);
  EXPECT_EQ(0, g_built);
  EXPECT_NO_THROW(raise_internal(false));
  EXPECT_TRUE(cap.lines().empty());
  // The unconditional form builds once and logs "THROW EXCEPTION: " with the class as written.
  try
  {
    WALLET_THROW(counted_error, std::string("built"));
  }
  catch (const counted_error& e)
  {
    EXPECT_EQ(1, g_built);
  }
  const std::vector<std::string> lines = cap.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(std::string::npos, lines[0].find("|THROW EXCEPTION: counted_error"));
}

// ---------------------------------------------------------------- daemon answers

namespace {

struct json_rpc_error_record
{
  std::int64_t code = 0;
  std::string message;
};

struct answer_case
{
  bool r;
  std::int64_t code;
  std::string status;
  const char* expected_class; // nullptr: returns
  std::string what;
  std::string site_text;
};

} // namespace

TEST(wallet_errors, daemon_answer_table)
{
  const std::vector<answer_case> cases = {
    {true, 0, "OK", nullptr, "", ""},
    {true, 0, "Failed", nullptr, "", ""},
    {true, 0, "busy", nullptr, "", ""},
    {true, 0, "", "tools::error::no_connection_to_daemon", "no connection to daemon", "status.empty()"},
    {false, 0, "", "tools::error::no_connection_to_daemon", "no connection to daemon", "!r"},
    {false, 0, "OK", "tools::error::no_connection_to_daemon", "no connection to daemon", "!r"},
    {true, 0, "BUSY", "tools::error::daemon_busy", "daemon is busy", "status == CORE_RPC_STATUS_BUSY"},
    {true, 0, "PAYMENT REQUIRED", "tools::error::payment_required", "payment required",
     "status == CORE_RPC_STATUS_PAYMENT_REQUIRED"},
    {false, -9, "", "tools::error::wallet_coded_rpc_error", "error -9 in getblocks.bin RPC: Core is busy",
     "error.code"},
    {true, -14, "OK", "tools::error::wallet_coded_rpc_error", "error -14 in getblocks.bin RPC: Payment required",
     "error.code"},
    {true, -1, "BUSY", "tools::error::wallet_coded_rpc_error", "error -1 in getblocks.bin RPC: Invalid parameter",
     "error.code"},
    {true, -21, "OK", "tools::error::wallet_coded_rpc_error",
     "error -21 in getblocks.bin RPC: Payments not enabled", "error.code"},
    {true, -8, "OK", "tools::error::wallet_coded_rpc_error", "error -8 in getblocks.bin RPC: Unknown error",
     "error.code"},
    {true, -22, "OK", "tools::error::wallet_coded_rpc_error", "error -22 in getblocks.bin RPC: Unknown error",
     "error.code"},
    {true, 5, "OK", "tools::error::wallet_coded_rpc_error", "error 5 in getblocks.bin RPC: Unknown error",
     "error.code"},
    // The text is looked up with the full code; the class keeps 32 bits of it.
    {true, 0xfffffff7, "OK", "tools::error::wallet_coded_rpc_error",
     "error -9 in getblocks.bin RPC: Unknown error", "error.code"},
  };
  for (const answer_case& c : cases)
  {
    const std::string label = std::to_string(c.r) + "/" + std::to_string(c.code) + "/" + c.status;
    record_capture cap("wallet.vivero2:ERROR,net.http:WARNING");
    json_rpc_error_record error;
    error.code = c.code;
    error.message = "the daemon's own text never shows";
    std::string caught;
    std::string what;
    try
    {
      tools::throw_on_rpc_response_error(c.r, error, c.status, "getblocks.bin");
    }
    catch (const wallet_rpc_error& e)
    {
      caught = demangle_type(typeid(e).name());
      what = e.what();
      EXPECT_EQ("getblocks.bin", e.request()) << label;
    }
    const std::vector<std::string> lines = cap.lines();
    if (!c.expected_class)
    {
      EXPECT_EQ("", caught) << label;
      EXPECT_TRUE(lines.empty()) << label;
      continue;
    }
    EXPECT_EQ(c.expected_class, caught) << label;
    EXPECT_EQ(c.what, what) << label;
    std::size_t site = 0;
    if (c.what.find("Unknown error") != std::string::npos)
    {
      ASSERT_GE(lines.size(), 1u) << label;
      EXPECT_TRUE(lines[0].size() > 0 && lines[0].find("|Unknown error: " + std::to_string(c.code)) !=
                                           std::string::npos)
        << lines[0];
      site = 1;
    }
    ASSERT_EQ(site + 2, lines.size()) << label;
    EXPECT_NE(std::string::npos,
              lines[site].find("|" + c.site_text + ". THROW EXCEPTION: " + c.expected_class))
      << lines[site];
    // The exception's record carries the daemon-call text, request last.
    const std::string& thrown = lines[site + 1];
    EXPECT_TRUE(starts_with(thrown, "net.http|WARNING|wallet_errors.h:")) << thrown;
    const std::string tail = ": " + c.what + ", request = getblocks.bin";
    EXPECT_EQ(tail, thrown.substr(thrown.size() - std::min(thrown.size(), tail.size()))) << thrown;
  }
}

TEST(wallet_errors, each_daemon_test_has_its_own_location)
{
  std::vector<std::string> locations;
  const std::vector<std::pair<bool, std::string>> answers = {{false, "OK"}, {true, ""}, {true, "BUSY"},
                                                             {true, "PAYMENT REQUIRED"}};
  for (const auto& a : answers)
  {
    try
    {
      tools::throw_on_rpc_response_error(a.first, 0, a.second, "m");
    }
    catch (const wallet_rpc_error& e)
    {
      locations.push_back(e.location());
    }
  }
  try
  {
    tools::throw_on_rpc_response_error(true, -5, "OK", "m");
  }
  catch (const wallet_rpc_error& e)
  {
    locations.push_back(e.location());
  }
  ASSERT_EQ(5u, locations.size());
  for (std::size_t i = 0; i < locations.size(); ++i)
  {
    EXPECT_NE(std::string::npos, locations[i].find("wallet_errors.cpp:")) << locations[i];
    for (std::size_t j = i + 1; j < locations.size(); ++j)
      EXPECT_NE(locations[i], locations[j]);
  }
}

namespace mms {
namespace {
// Message-store code throws under the store's category with nothing set in its unit.
void raise_from_message_store()
{
  WALLET_THROW(tools::error::wallet_internal_error, "from the message store");
}
} // namespace
} // namespace mms

namespace tools {
namespace {
void raise_from_engine_namespace()
{
  WALLET_THROW(tools::error::wallet_internal_error, "from the engine");
}
} // namespace
} // namespace tools

TEST(wallet_errors, throw_category_follows_the_throwing_namespace)
{
  const struct
  {
    void (*raise)();
    const char* category;
  } cases[] = {
    {&mms::raise_from_message_store, "wallet.mms"},
    {&tools::raise_from_engine_namespace, "wallet.vivero2"},
    {[] { raise_internal(true); }, "wallet.vivero2"},
  };
  for (const auto& c : cases)
  {
    record_capture cap("wallet.mms:ERROR,wallet.vivero2:ERROR,net.http:FATAL");
    EXPECT_THROW(c.raise(), wallet_internal_error);
    const std::vector<std::string> lines = cap.lines();
    ASSERT_EQ(1u, lines.size()) << c.category;
    EXPECT_TRUE(starts_with(lines[0], std::string(c.category) + "|ERROR|wallet_errors_test.cpp:")) << lines[0];
  }
}
