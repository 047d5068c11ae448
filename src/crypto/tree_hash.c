/* Merkle-style root of a list of hashes: the leaves beyond the largest power of two
 * below the count are paired first, so the tree is balanced on the left. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "crypto/keccak.h"

void cn_fast_hash(const void *data, size_t length, char *hash);

#define HASH_SIZE 32

static void node_hash(char *out, const char *left, const char *right)
{
  char buf[2 * HASH_SIZE];
  memcpy(buf, left, HASH_SIZE);
  memcpy(buf + HASH_SIZE, right, HASH_SIZE);
  cn_fast_hash(buf, sizeof(buf), out);
}

size_t tree_hash_cnt(size_t count)
{
  size_t pow = 1;
  if (count <= 2)
    return 1;
  while (pow * 2 < count)
    pow *= 2;
  return pow;
}

/* The working array cannot be had: stop rather than return a wrong root. */
static void *checked_calloc(size_t n)
{
  void *p = calloc(n, HASH_SIZE);
  if (!p) {
    static const char msg[] = "tree hash: out of memory\n";
    if (write(2, msg, sizeof(msg) - 1) < 0) { /* nothing more can be done */ }
    _exit(1);
  }
  return p;
}

void tree_hash(const char (*hashes)[HASH_SIZE], size_t count, char *root_hash)
{
  if (count == 1) {
    memcpy(root_hash, hashes[0], HASH_SIZE);
    return;
  }
  if (count == 2) {
    node_hash(root_hash, hashes[0], hashes[1]);
    return;
  }
  size_t cnt = tree_hash_cnt(count);
  const size_t i = 2 * cnt - count;
  char (*ints)[HASH_SIZE] = checked_calloc(cnt);
  memcpy(ints, hashes, i * HASH_SIZE);
  for (size_t j = i; j < cnt; ++j)
    node_hash(ints[j], hashes[i + 2 * (j - i)], hashes[i + 2 * (j - i) + 1]);
  while (cnt > 2) {
    cnt /= 2;
    for (size_t k = 0; k < cnt; ++k)
      node_hash(ints[k], ints[2 * k], ints[2 * k + 1]);
  }
  node_hash(root_hash, ints[0], ints[1]);
  free(ints);
}

/* Path word of the leaf at idx; the bit of the deepest sibling is the highest. */
static void leaf_path(size_t count, size_t idx, size_t *depth, uint32_t *path)
{
  *depth = 0;
  *path = 0;
  if (count == 1)
    return;
  if (count == 2) {
    *depth = 1;
    *path = idx == 1;
    return;
  }
  size_t cnt = tree_hash_cnt(count);
  const size_t i = 2 * cnt - count;
  size_t d = idx;
  if (d >= i) {
    const size_t j = i + (d - i) / 2;
    *path = (*path << 1) | ((d - i) & 1);
    ++*depth;
    d = j;
  }
  while (cnt > 2) {
    cnt /= 2;
    *path = (*path << 1) | (d & 1);
    ++*depth;
    d /= 2;
  }
  *path = (*path << 1) | (d & 1);
  ++*depth;
}

int tree_path(size_t count, size_t idx, uint32_t *path)
{
  size_t depth;
  if (count == 0)
    return 0;
  leaf_path(count, idx, &depth, path);
  return 1;
}

int tree_branch(const char (*hashes)[HASH_SIZE], size_t count, const char *hash, char (*branch)[HASH_SIZE],
                size_t *depth, uint32_t *path)
{
  if (count == 0)
    return 0;
  size_t d = 0;
  for (; d < count; ++d)
    if (memcmp(hashes[d], hash, HASH_SIZE) == 0)
      break;
  if (d == count)
    return 0;

  uint32_t p = 0;
  size_t n = 0;
  if (count == 1) {
    *depth = 0;
    *path = 0;
    return 1;
  }
  if (count == 2) {
    memcpy(branch[0], hashes[d ^ 1], HASH_SIZE);
    *depth = 1;
    *path = d == 1;
    return 1;
  }
  size_t cnt = tree_hash_cnt(count);
  const size_t i = 2 * cnt - count;
  char (*ints)[HASH_SIZE] = checked_calloc(cnt);
  memcpy(ints, hashes, i * HASH_SIZE);
  for (size_t j = i; j < cnt; ++j) {
    const size_t left = i + 2 * (j - i);
    node_hash(ints[j], hashes[left], hashes[left + 1]);
    if (d == left || d == left + 1) {
      memcpy(branch[n++], hashes[d == left ? left + 1 : left], HASH_SIZE);
      p = (p << 1) | (d == left + 1);
      d = j;
    }
  }
  /* a copied leaf keeps its index and contributes no bit at this level */
  while (cnt > 2) {
    cnt /= 2;
    size_t next = d;
    for (size_t k = 0; k < cnt; ++k) {
      if (d == 2 * k || d == 2 * k + 1) {
        memcpy(branch[n++], ints[d ^ 1], HASH_SIZE);
        p = (p << 1) | (d & 1);
        next = k;
      }
      node_hash(ints[k], ints[2 * k], ints[2 * k + 1]);
    }
    d = next;
  }
  memcpy(branch[n++], ints[d ^ 1], HASH_SIZE);
  p = (p << 1) | (d & 1);
  free(ints);
  *depth = n;
  *path = p;
  return 1;
}

int tree_branch_hash(const char *hash, const char (*branch)[HASH_SIZE], size_t depth, uint32_t path,
                     char *root_hash)
{
  char x[HASH_SIZE];
  memcpy(x, hash, HASH_SIZE);
  for (size_t m = 1; m <= depth; ++m) {
    const unsigned shift = (unsigned)((depth - m) % 32);
    if ((path >> shift) & 1)
      node_hash(x, branch[m - 1], x);
    else
      node_hash(x, x, branch[m - 1]);
  }
  memcpy(root_hash, x, HASH_SIZE);
  return 1;
}

int is_branch_in_tree(const char *hash, const char *root, const char (*branch)[HASH_SIZE], size_t depth,
                      uint32_t path)
{
  char computed[HASH_SIZE];
  tree_branch_hash(hash, branch, depth, path, computed);
  return memcmp(computed, root, HASH_SIZE) == 0;
}
