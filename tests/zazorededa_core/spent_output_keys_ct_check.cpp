// Keeps and takes back one-time secrets and key images with the secrets marked undefined,
// so that memcheck reports any branch or memory index that depends on them. Entries are
// found by their public keys only. Built without sanitizers, which memcheck cannot run
// beside.
#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstring>

#include "secret_marking.h"
#include "zazorededa_core/spent_output_keys.h"

namespace {

using secret_marking::secret;
using secret_marking::still_secret;

template <typename T>
void fill(T& v, unsigned char seed)
{
  unsigned char* p = reinterpret_cast<unsigned char*>(&v);
  for (std::size_t i = 0; i < sizeof(T); ++i)
    p[i] = static_cast<unsigned char>(seed + 7 * i);
}

} // namespace

int main()
{
  if (!RUNNING_ON_VALGRIND)
  {
    std::fprintf(stderr, "this check runs under valgrind only\n");
    return 1;
  }
  constexpr int count = 3;
  crypto::public_key keys[count];
  crypto::secret_key secs[count];
  crypto::key_image images[count];
  crypto::secret_key expected[count];
  for (int i = 0; i < count; ++i)
  {
    fill(keys[i], static_cast<unsigned char>(1 + i));
    fill(secs[i], static_cast<unsigned char>(40 + i));
    fill(images[i], static_cast<unsigned char>(90 + i));
    expected[i] = secs[i];
    secret(secs[i]);
    secret(images[i]);
  }

  int failures = 0;
  {
    zazorededa::spent_output_keys kept;
    for (int i = 0; i < count; ++i)
      kept.add(keys[i], secs[i], images[i]);
    for (int i = count - 1; i >= 0; --i)
    {
      const zazorededa::spent_output_keys::entry* e = kept.find(keys[i]);
      if (!e)
      {
        std::fprintf(stderr, "entry %d not found\n", i);
        ++failures;
        continue;
      }
      crypto::secret_key taken = e->sec;
      crypto::key_image image = e->image;
      if (!still_secret(taken) || !still_secret(image))
      {
        std::fprintf(stderr, "entry %d came back without its marking\n", i);
        ++failures;
      }
      // Compared once public again, so that the comparison is no finding of its own.
      VALGRIND_MAKE_MEM_DEFINED(&taken, sizeof(taken));
      if (std::memcmp(&taken, &expected[i], sizeof(taken)) != 0)
      {
        std::fprintf(stderr, "entry %d holds another secret\n", i);
        ++failures;
      }
    }
    crypto::public_key absent;
    fill(absent, 200);
    if (kept.find(absent) != nullptr || kept.reused() != count)
    {
      std::fprintf(stderr, "an absent key was found, or the reuse count is wrong\n");
      ++failures;
    }
  }
  if (failures == 0)
    std::printf("kept input keys: no secret-dependent branch or index\n");
  return failures == 0 ? 0 : 1;
}
