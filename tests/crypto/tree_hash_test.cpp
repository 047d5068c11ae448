#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "crypto/hash.h"

namespace {

crypto::hash H(const crypto::hash& a, const crypto::hash& b)
{
  char buf[64];
  std::memcpy(buf, &a, 32);
  std::memcpy(buf + 32, &b, 32);
  return crypto::cn_fast_hash(buf, 64);
}

// Balanced binary tree over a power-of-two number of nodes.
crypto::hash full_tree(std::vector<crypto::hash> v)
{
  while (v.size() > 1) {
    std::vector<crypto::hash> next;
    for (std::size_t i = 0; i < v.size(); i += 2)
      next.push_back(H(v[i], v[i + 1]));
    v = next;
  }
  return v[0];
}

// Reference: the trailing leaves beyond the largest power of two below the count are
// paired first, then the tree is full.
crypto::hash reference_root(const std::vector<crypto::hash>& leaves)
{
  const std::size_t n = leaves.size();
  if (n == 1)
    return leaves[0];
  std::size_t c = 1;
  while (c * 2 < n)
    c *= 2;
  if (n == 2)
    c = 1;
  const std::size_t pairs = n - c;
  std::vector<crypto::hash> level(leaves.begin(), leaves.begin() + (n - 2 * pairs));
  for (std::size_t k = n - 2 * pairs; k < n; k += 2)
    level.push_back(H(leaves[k], leaves[k + 1]));
  return full_tree(level);
}

std::vector<crypto::hash> leaves(std::size_t n)
{
  std::vector<crypto::hash> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t x = i * 0x9e3779b97f4a7c15ull + 1;
    v[i] = crypto::cn_fast_hash(&x, sizeof(x));
  }
  return v;
}

} // namespace

TEST(tree_hash, counts)
{
  EXPECT_EQ(tree_hash_cnt(1), 1u);
  EXPECT_EQ(tree_hash_cnt(2), 1u);
  const std::pair<std::size_t, std::size_t> cnt[] = {{3, 2}, {4, 2}, {5, 4}, {8, 4}, {9, 8}, {16, 8}, {17, 16}};
  for (const auto& c : cnt)
    EXPECT_EQ(tree_hash_cnt(c.first), c.second) << c.first;
}

TEST(tree_hash, small_trees_by_hand)
{
  const auto h = leaves(5);
  crypto::hash root;
  crypto::tree_hash(h.data(), 1, root);
  EXPECT_EQ(root, h[0]);
  crypto::tree_hash(h.data(), 2, root);
  EXPECT_EQ(root, H(h[0], h[1]));
  crypto::tree_hash(h.data(), 3, root);
  EXPECT_EQ(root, H(h[0], H(h[1], h[2])));
  crypto::tree_hash(h.data(), 4, root);
  EXPECT_EQ(root, H(H(h[0], h[1]), H(h[2], h[3])));
  crypto::tree_hash(h.data(), 5, root);
  EXPECT_EQ(root, H(H(h[0], h[1]), H(h[2], H(h[3], h[4]))));
}

TEST(tree_hash, roots_and_branches_for_counts_1_to_40)
{
  for (std::size_t n = 1; n <= 40; ++n) {
    const auto h = leaves(n);
    crypto::hash root;
    crypto::tree_hash(h.data(), n, root);
    ASSERT_EQ(root, reference_root(h)) << n;
    for (std::size_t i = 0; i < n; ++i) {
      char branch[8][32];
      std::size_t depth = 99;
      std::uint32_t path = 0, path2 = 0;
      ASSERT_TRUE(tree_branch(reinterpret_cast<const char(*)[32]>(h.data()), n, h[i].data, branch, &depth, &path));
      ASSERT_TRUE(tree_path(n, i, &path2));
      EXPECT_EQ(path, path2) << n << " " << i;
      crypto::hash r2;
      tree_branch_hash(h[i].data, branch, depth, path, r2.data);
      ASSERT_EQ(r2, root) << n << " " << i;
      EXPECT_TRUE(is_branch_in_tree(h[i].data, root.data, branch, depth, path));
      crypto::hash bad = h[i];
      bad.data[7] ^= 1;
      EXPECT_FALSE(is_branch_in_tree(bad.data, root.data, branch, depth, path));
      bad = root;
      bad.data[0] ^= 0x80;
      EXPECT_FALSE(is_branch_in_tree(h[i].data, bad.data, branch, depth, path));
      for (std::size_t d = 0; d < depth; ++d) {
        EXPECT_FALSE(is_branch_in_tree(h[i].data, root.data, branch, depth, path ^ (1u << d)));
        branch[d][3] ^= 4;
        EXPECT_FALSE(is_branch_in_tree(h[i].data, root.data, branch, depth, path));
        branch[d][3] ^= 4;
      }
    }
  }
}

TEST(tree_hash, branches_of_three_and_edge_cases)
{
  const auto h = leaves(3);
  const auto* arr = reinterpret_cast<const char(*)[32]>(h.data());
  char branch[4][32];
  std::size_t depth;
  std::uint32_t path;
  ASSERT_TRUE(tree_branch(arr, 3, h[0].data, branch, &depth, &path));
  EXPECT_EQ(depth, 1u);
  EXPECT_EQ(path, 0u);
  EXPECT_EQ(0, std::memcmp(branch[0], H(h[1], h[2]).data, 32));
  ASSERT_TRUE(tree_branch(arr, 3, h[1].data, branch, &depth, &path));
  EXPECT_EQ(depth, 2u);
  EXPECT_EQ(path, 1u);
  EXPECT_EQ(0, std::memcmp(branch[0], h[2].data, 32));
  EXPECT_EQ(0, std::memcmp(branch[1], h[0].data, 32));
  ASSERT_TRUE(tree_branch(arr, 3, h[2].data, branch, &depth, &path));
  EXPECT_EQ(depth, 2u);
  EXPECT_EQ(path, 3u);
  EXPECT_EQ(0, std::memcmp(branch[0], h[1].data, 32));
  EXPECT_EQ(0, std::memcmp(branch[1], h[0].data, 32));

  // absent hash and empty tree
  crypto::hash absent{};
  EXPECT_FALSE(tree_branch(arr, 3, absent.data, branch, &depth, &path));
  EXPECT_FALSE(tree_branch(arr, 0, h[0].data, branch, &depth, &path));
  EXPECT_FALSE(tree_path(0, 0, &path));
  // duplicates: the first occurrence is used
  std::vector<crypto::hash> dup = {h[0], h[1], h[0], h[2]};
  ASSERT_TRUE(tree_branch(reinterpret_cast<const char(*)[32]>(dup.data()), 4, h[0].data, branch, &depth, &path));
  std::uint32_t first;
  tree_path(4, 0, &first);
  EXPECT_EQ(path, first);
}
