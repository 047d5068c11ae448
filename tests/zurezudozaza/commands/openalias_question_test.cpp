// The OpenAlias question of the commands that take an address, asked through the
// "address_book add" command against NSD on loopback (reached through DNS_PUBLIC): the
// address the name's record gives is offered and kept only when the user says yes.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "dns_test_server.h"
#include "engine_shell_support.h"
#include "piped_stdin.h"
#include "test_paths.h"

namespace openalias_question_test {

// The main network's standard address made by address_vectors.py, outside our code.
std::string vector_address()
{
  std::ifstream in(test_paths::test_data("/zazorededa_basic/address_vectors.txt"));
  for (std::string net, kind, text; in >> net >> kind >> text;)
    if (net == "0" && kind == "std")
      return text;
  return {};
}

class openalias_question : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    s_address = vector_address();
    if (s_address.empty())
      return;
    dns_test::zone z{"tavrel.example", false, {}, {}};
    z.records = {"donate IN TXT \"oa1:qvx recipient_address=" + s_address + "; recipient_name=Tavrel;\""};
    s_server = dns_test::start_on_port_53({z});
  }
  static void TearDownTestSuite() { s_server.reset(); }
  void SetUp() override
  {
    ASSERT_FALSE(s_address.empty());
    ASSERT_TRUE(s_server) << dns_test::PORT_53_REFUSED;
  }

  static std::unique_ptr<dns_test::server> s_server;
  static std::string s_address;
};
std::unique_ptr<dns_test::server> openalias_question::s_server;
std::string openalias_question::s_address;

TEST_F(openalias_question, the_named_address_is_kept_only_on_yes)
{
  // The zone is not signed, so the question carries the warning.
  const std::string question = "For URL: donate@tavrel.example, WARNING: DNSSEC validation was unsuccessful, this "
                               "address may not be correct!\n TVRL Address = " +
                               s_address + "\nIs this OK?  (Y/Yes/N/No): ";
  const std::string refused = "Error: failed to parse address\n";
  struct row
  {
    const char* answer;
    std::string after;
    std::size_t rows;
  };
  const row rows[] = {
    {"n\n", "you have cancelled the transfer request\n" + refused, 0},
    {"", refused, 0}, // end of input: no answer, nothing kept
    {"yes\n", "Index: 0\nAddress: " + s_address + "\nDescription: the fund\n\n", 1},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.answer);
    shell_test::engine_rig rig;
    std::string printed;
    {
      piped_stdin in(r.answer);
      printed = rig.run("address_book", {"add", "donate@tavrel.example", "the", "fund"});
    }
    EXPECT_EQ(printed, question + r.after);
    EXPECT_EQ(rig.w().get_address_book().size(), r.rows);
  }
  // A name without a record asks nothing.
  shell_test::engine_rig rig;
  piped_stdin in("yes\n");
  EXPECT_EQ(rig.run("address_book", {"add", "nobody@tavrel.example"}), "Error: failed to parse address\n");
  EXPECT_TRUE(rig.w().get_address_book().empty());
}

} // namespace openalias_question_test
