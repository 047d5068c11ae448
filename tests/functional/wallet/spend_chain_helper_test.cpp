// The C++ helper of the spendable test chain: every node runs on its own copy of the
// fixture's store, answers its height, mines on top, and stops on SIGTERM.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "spend_chain_node.h"
#include "store_test_support.h"

namespace {

using case_folder = store_test::temp_dir;

constexpr std::uint64_t chain_height = 12000;

TEST(spend_chain_helper, two_nodes_on_their_own_copies)
{
  case_folder dir;
  spend_chain::node first(spend_chain::fixture_folder(), dir.path + "/first");
  spend_chain::node second(spend_chain::fixture_folder(), dir.path + "/second");
  EXPECT_NE(first.port(), second.port());
  EXPECT_EQ(chain_height, first.height());
  const auto ids = first.mine_blocks(2, spend_chain::address_of(spend_chain::recipient()));
  EXPECT_EQ(2u, ids.size());
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_EQ(chain_height + 2, first.height());
  EXPECT_EQ(chain_height, second.height());
  EXPECT_TRUE(first.stop());
  EXPECT_TRUE(second.stop());
  // A new copy begins at the fixture's chain again, whatever was mined on the others.
  spend_chain::node again(spend_chain::fixture_folder(), dir.path + "/third");
  EXPECT_EQ(chain_height, again.height());
}

TEST(spend_chain_helper, an_incomplete_fixture_is_refused)
{
  case_folder dir;
  std::filesystem::create_directories(dir.path + "/fixture/fake/lmdb");
  EXPECT_THROW(spend_chain::node(dir.path + "/fixture", dir.path + "/node"), std::runtime_error);
}

} // namespace
