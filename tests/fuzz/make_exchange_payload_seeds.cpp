// Writes the seed corpora of the exchange payload targets: sample payloads of every kind,
// and the older unsigned-set forms. Run it with the tests/fuzz folder as its argument
// when a payload's layout changes.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "exchange/exchange_samples.h"
#include "serialization/serialization.h"

namespace
{
bool save(const std::string& root, const std::string& kind, const std::string& name, const std::string& bytes)
{
  const std::string path = root + "/exchange_" + kind + "_corpus/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out)
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

template <typename T>
std::string payload(const T& v)
{
  std::string out;
  if (!tools::write_exchange_payload(v, out))
    std::fprintf(stderr, "sample payload does not write\n");
  return out;
}

template <typename T>
std::string element(const T& v)
{
  std::string out;
  serialization::dump_binary(v, out);
  return out;
}

std::string varint(std::uint64_t v)
{
  std::string s;
  for (; v >= 0x80; v >>= 7)
    s.push_back(static_cast<char>((v & 0x7f) | 0x80));
  s.push_back(static_cast<char>(v));
  return s;
}
} // namespace

int main(int argc, char** argv)
{
  if (argc != 2)
  {
    std::fprintf(stderr, "usage: %s <tests/fuzz folder>\n", argv[0]);
    return 2;
  }
  using namespace exchange_samples;
  const std::string root = argv[1];
  bool ok = true;
  ok &= save(root, "exported_outputs", "two_records", payload(sample_outputs()));
  ok &= save(root, "exported_outputs", "empty", payload(tools::exported_outputs_t{}));
  ok &= save(root, "reserve_proof", "two_entries", payload(sample_reserve()));
  ok &= save(root, "reserve_proof", "empty", payload(tools::reserve_proof_payload{}));
  ok &= save(root, "unsigned_set", "current", payload(sample_unsigned()));
  const std::string list = element(sample_unsigned().construction_list);
  ok &= save(root, "unsigned_set", "version_1",
             varint(1) + list + varint(2) + varint(10) + element(std::get<2>(sample_outputs())));
  ok &= save(root, "unsigned_set", "version_0",
             varint(0) + list + varint(2) + varint(5) +
               element(std::vector<tools::transfer_details>{sample_transfer(1)}));
  ok &= save(root, "signed_set", "one_tx", payload(sample_signed()));
  ok &= save(root, "multisig_set", "two_tx", payload(sample_multisig_set()));
  return ok ? 0 : 1;
}
