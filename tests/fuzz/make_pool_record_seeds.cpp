// Writes the seed inputs of pool_records_fuzz: stored pool records with real
// transaction blobs, as the pool tables hold them. Run by hand with the corpus folder.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tx_pool_fixture.h"

using namespace zazorededa;
using namespace pool_test;

namespace {

void add(std::string& out, const txpool_tx_meta_t& meta, const blobdata& blob)
{
  out.append(reinterpret_cast<const char*>(&meta), sizeof(meta));
  out.push_back(char(blob.size() & 0xff));
  out.push_back(char((blob.size() >> 8) & 0xff));
  out += blob;
}

void write(const std::string& dir, const char* name, const std::string& bytes)
{
  std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
}

} // namespace

int main(int argc, char** argv)
{
  if (argc != 2)
  {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  auto clock = std::make_shared<manual_chain_clock>();
  test_chain::builder b{clock, 61};
  const std::uint64_t t = 1700000000;
  const auto blob_of = [&b](std::vector<crypto::key_image> images) { return tx_to_blob(v2_spending(b, images)); };

  std::string one;
  add(one, make_meta(1500, 30000000, t - 100, relay_method::broadcast), blob_of({key_image_of(1)}));
  write(dir, "one_broadcast", one);

  std::string methods;
  const relay_method all[] = {relay_method::not_relayed, relay_method::local, relay_method::forwarded,
                              relay_method::embargoed, relay_method::broadcast, relay_method::in_block};
  std::uint8_t n = 1;
  for (const relay_method m : all)
  {
    txpool_tx_meta_t meta = make_meta(1000 + n, 5000 * n, t - 1000 * n, m);
    meta.double_spend_seen = n == 3;
    meta.last_failed_height = n == 4 ? 9 : 0;
    add(methods, meta, blob_of({key_image_of(n), key_image_of(50)}));
    ++n;
  }
  write(dir, "every_method", methods);

  std::string odd;
  add(odd, make_meta(0, 0, t + 100000, relay_method::local), blob_of({key_image_of(7)}));
  add(odd, make_meta(~0ull, ~0ull, 0, relay_method::in_block), blob_of({key_image_of(8)}));
  add(odd, make_meta(100, 100, t - 400000, relay_method::broadcast), "not a transaction");
  write(dir, "odd_values", odd);
  return 0;
}
