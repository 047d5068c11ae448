// What the two range-proof seed writers share: the fuzz input form of a proof (count
// byte, commitments, the record's binary form), the file writer, the hex printer and the
// three real proofs plus the broken copies both corpora hold.
#pragma once

#include <fstream>
#include <string>

#include "ringct/rctOps.h"
#include "ringct/rct_encoding.h"

namespace range_proof_seeds {

template <typename Proof>
std::string fuzz_input(const Proof& p)
{
  std::string out(1, static_cast<char>(p.V.size()));
  for (const auto& v : p.V)
    out.append(reinterpret_cast<const char*>(v.bytes), 32);
  Proof copy = p;
  std::string blob;
  serialization::dump_binary(copy, blob);
  return out + blob;
}

inline void write(const std::string& dir, const std::string& name, const std::string& data)
{
  std::ofstream(dir + "/" + name, std::ios::binary) << data;
}

inline std::string hex(const rct::key& k)
{
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : k.bytes)
  {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

// Proofs of 1, 2 and 3 amounts, then `two` with `change` applied and written under
// `changed_name`, `two` with `point` set to a value that does not decode, and `three`
// one commitment short.
template <typename Proof, typename Prove, typename Change>
Proof write_corpus(const std::string& dir, Prove prove, const char* changed_name, Change change,
                   rct::key Proof::*point)
{
  const Proof one = prove(std::vector<std::uint64_t>{1000000}, rct::keyV{rct::skGen()});
  const Proof two = prove(std::vector<std::uint64_t>{0, ~std::uint64_t(0)}, rct::keyV{rct::skGen(), rct::skGen()});
  const Proof three =
    prove(std::vector<std::uint64_t>{5, 6, 7}, rct::keyV{rct::skGen(), rct::skGen(), rct::skGen()});
  write(dir, "one", fuzz_input(one));
  write(dir, "two", fuzz_input(two));
  write(dir, "three", fuzz_input(three));
  Proof bad = two;
  change(bad);
  write(dir, changed_name, fuzz_input(bad));
  bad = two;
  bad.*point = rct::key{{2}};
  write(dir, "not_a_point", fuzz_input(bad));
  bad = three;
  bad.V.pop_back();
  write(dir, "short_v", fuzz_input(bad));
  return one;
}

} // namespace range_proof_seeds
