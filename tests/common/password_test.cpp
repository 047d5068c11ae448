#include <gtest/gtest.h>

#include <string>

#include "common/password.h"

namespace {

std::string text(const tools::password_container& p)
{
  return std::string(p.password().data(), p.password().size());
}

struct login_case
{
  const char* input;
  bool prompts;
  const char* user;
  const char* pass;
};

TEST(login, parse_table)
{
  const login_case cases[] = {
    {"alice:se:cret", false, "alice", "se:cret"},
    {":pw", false, "", "pw"},
    {"bob:", false, "bob", ""},
    {"carol", true, "carol", "prompted"},
    {"", true, "", "prompted"},
  };
  for (const login_case& c : cases)
  {
    std::string in = c.input;
    int asked = 0;
    bool asked_verify = false;
    auto prompt = [&](bool verify) -> std::optional<tools::password_container> {
      ++asked;
      asked_verify = verify;
      return tools::password_container(std::string("prompted"));
    };
    std::optional<tools::login> l = tools::login::parse(std::move(in), true, prompt);
    ASSERT_TRUE(l) << c.input;
    EXPECT_EQ(l->username, c.user);
    EXPECT_EQ(text(l->password), c.pass);
    EXPECT_EQ(asked, c.prompts ? 1 : 0) << c.input;
    if (c.prompts)
    {
      EXPECT_TRUE(asked_verify);
    }
    EXPECT_TRUE(in.empty()) << c.input;
  }
}

TEST(login, aborted_prompt_gives_nothing_and_still_wipes)
{
  std::string in = "dave";
  auto prompt = [](bool) -> std::optional<tools::password_container> { return std::nullopt; };
  EXPECT_FALSE(tools::login::parse(std::move(in), false, prompt));
  EXPECT_TRUE(in.empty());
}

TEST(password_container, takes_and_wipes_the_source)
{
  std::string s = "hunter2";
  const char* const data = s.data();
  tools::password_container p(std::move(s));
  EXPECT_EQ(text(p), "hunter2");
  EXPECT_TRUE(s.empty());
  // The short string's own buffer was zeroed before it was emptied.
  EXPECT_EQ(std::string(data, 7), std::string(7, '\0'));
  EXPECT_FALSE(tools::password_container::is_prompting.load());
}

} // namespace
