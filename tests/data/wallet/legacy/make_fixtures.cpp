// Writes the legacy-archive fixtures of this directory with Boost.Serialization's own
// writers: the native binary archive and the portable binary archive of Boost's examples.
// The records below are this generator's own stand-ins, declared with the field orders
// and class versions of the older wallet layouts; the readers under test share no code
// with them. Usage: make_fixtures <output directory>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <list>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/deque.hpp>
#include <boost/serialization/list.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/set.hpp>
#include <boost/serialization/split_free.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/utility.hpp>
#include <boost/serialization/variant.hpp>
#include <boost/serialization/vector.hpp>
#include <boost/serialization/version.hpp>
#include <boost/variant.hpp>

#include "portable_binary_oarchive.hpp"

// Unordered containers in the wallet's own form: a size_t count, then the entries.
namespace boost
{
namespace serialization
{
template <class A, class K, class V, class H, class E, class Al>
void serialize(A& a, std::unordered_map<K, V, H, E, Al>& m, unsigned)
{
  std::size_t n = m.size();
  a << n;
  for (auto& e : m)
  {
    a << e.first;
    a << e.second;
  }
}
template <class A, class K, class V, class H, class E, class Al>
void serialize(A& a, std::unordered_multimap<K, V, H, E, Al>& m, unsigned)
{
  std::size_t n = m.size();
  a << n;
  for (auto& e : m)
  {
    a << e.first;
    a << e.second;
  }
}
template <class A, class K, class H, class E, class Al>
void serialize(A& a, std::unordered_set<K, H, E, Al>& m, unsigned)
{
  std::size_t n = m.size();
  a << n;
  for (auto& e : m)
    a << e;
}
} // namespace serialization
} // namespace boost

namespace fx
{
// A fixed-size value: its bytes as one char array.
template <int N, int Tag>
struct fixed
{
  char data[N] = {};
  template <class A>
  void serialize(A& a, unsigned)
  {
    a& data;
  }
  bool operator==(const fixed& o) const { return std::memcmp(data, o.data, N) == 0; }
};
template <int N, int Tag>
struct fixed_hasher
{
  std::size_t operator()(const fixed<N, Tag>& f) const
  {
    std::size_t h = 0;
    std::memcpy(&h, f.data, N < 8 ? N : 8);
    return h;
  }
};
using hash = fixed<32, 1>;
using hash8 = fixed<8, 2>;
using public_key = fixed<32, 3>;
using key_image = fixed<32, 4>;
using signature = fixed<64, 5>;
using view_tag = fixed<1, 6>;
using secret_key = fixed<32, 7>;

template <class T>
T filled(int b)
{
  T t;
  std::memset(t.data, b, sizeof(t.data));
  return t;
}

struct rkey
{
  unsigned char bytes[32] = {};
  template <class A>
  void serialize(A& a, unsigned)
  {
    a& bytes;
  }
};
rkey rk(int b)
{
  rkey k;
  std::memset(k.bytes, b, 32);
  return k;
}
using keyV = std::vector<rkey>;

struct subaddress_index
{
  std::uint32_t major = 0, minor = 0;
  template <class A>
  void serialize(A& a, unsigned)
  {
    a& major;
    a& minor;
  }
  bool operator==(const subaddress_index& o) const { return major == o.major && minor == o.minor; }
};
struct subaddress_hasher
{
  std::size_t operator()(const subaddress_index& s) const { return s.major * 1000003u + s.minor; }
};

struct account_address
{
  public_key spend, view;
  template <class A>
  void serialize(A& a, unsigned)
  {
    a& spend;
    a& view;
  }
};

// RingCT pieces.
struct ecdh
{
  rkey mask, amount;
  template <class A>
  void serialize(A& a, unsigned)
  {
    a& mask;
    a& amount;
  }
};
struct boro
{
  rkey s0[64], s1[64];
  rkey ee;
  template <class A>
  void serialize(A& a, unsigned)
  {
    a& s0;
    a& s1;
    a& ee;
  }
};
struct range_sig
{
  boro asig;
  rkey Ci[64];
  template <class A>
  void serialize(A& a, unsigned)
  {
    a& asig;
    a& Ci;
  }
};
struct mg
{
  std::vector<keyV> ss;
  rkey cc;
  template <class A>
  void serialize(A& a, unsigned)
  {
    a& ss;
    a& cc;
  }
};
struct clsag
{
  keyV s;
  rkey c1, D;
  template <class A>
  void serialize(A& a, unsigned)
  {
    a& s;
    a& c1;
    a& D;
  }
};
struct bp
{
  keyV V;
  rkey A, S, T1, T2, taux, mu;
  keyV L, R;
  rkey a_, b, t;
  template <class Ar>
  void serialize(Ar& a, unsigned)
  {
    a& V;
    a& A;
    a& S;
    a& T1;
    a& T2;
    a& taux;
    a& mu;
    a& L;
    a& R;
    a& a_;
    a& b;
    a& t;
  }
};
struct bpp
{
  keyV V;
  rkey A, A1, B, r1, s1, d1;
  keyV L, R;
  template <class Ar>
  void serialize(Ar& a, unsigned)
  {
    a& V;
    a& A;
    a& A1;
    a& B;
    a& r1;
    a& s1;
    a& d1;
    a& L;
    a& R;
  }
};

// Base members of a signature, as the base record and the whole record both hold them.
struct sig_base_members
{
  std::uint8_t type = 0;
  keyV pseudo_outs; // type 2 only
  std::vector<ecdh> ecdh_info;
  keyV commitments;
  std::uint64_t fee = 0;
  template <class A>
  bool write(A& a)
  {
    a& type;
    if (type == 0)
      return false;
    if (type == 2)
      a& pseudo_outs;
    a& ecdh_info;
    a& commitments;
    a& fee;
    return true;
  }
};
struct prunable_members
{
  std::vector<range_sig> range_sigs;
  std::vector<bp> bps;
  std::vector<bpp> bpps;
  std::vector<mg> mgs;
  std::vector<clsag> clsags;
  keyV pseudo_outs;
  template <class A>
  void write(A& a, unsigned v)
  {
    a& range_sigs;
    if (range_sigs.empty())
    {
      a& bps;
      if (v >= 2)
        a& bpps;
    }
    a& mgs;
    if (v >= 1)
      a& clsags;
  }
};
struct sig_base : sig_base_members
{
  template <class A>
  void serialize(A& a, unsigned)
  {
    write(a);
  }
};
template <unsigned V>
struct sig_prunable : prunable_members
{
  template <class A>
  void serialize(A& a, unsigned v)
  {
    prunable_members::write(a, v);
    if (range_sigs.empty())
      a& pseudo_outs;
  }
};
template <unsigned V>
struct rct_sig : sig_base_members
{
  prunable_members p;
  template <class A>
  void serialize(A& a, unsigned v)
  {
    if (!write(a))
      return;
    p.write(a, v);
    if (type >= 3 && type <= 6)
      a& p.pseudo_outs;
  }
};
template <unsigned V>
struct multisig_out
{
  keyV challenges, mu;
  template <class A>
  void serialize(A& a, unsigned v)
  {
    a& challenges;
    if (v >= 1)
      a& mu;
  }
};

// Transactions.
struct txin_gen
{
  std::uint64_t height = 0;
  template <class A>
  void serialize(A& a, unsigned)
  {
    a& height;
  }
};
struct txout_to_script
{
  std::vector<public_key> keys;
  std::vector<std::uint8_t> script;
  template <class A>
  void serialize(A& a, unsigned)
  {
    a& keys;
    a& script;
  }
};
struct txin_to_script
{
  hash prev;
  std::uint64_t prevout = 0;
  std::vector<std::uint8_t> sigset;
  template <class A>
  void serialize(A& a, unsigned)
  {
    a& prev;
    a& prevout;
    a& sigset;
  }
};
struct txin_to_scripthash
{
  hash prev;
  std::uint64_t prevout = 0;
  txout_to_script script;
  std::vector<std::uint8_t> sigset;
  template <class A>
  void serialize(A& a, unsigned)
  {
    a& prev;
    a& prevout;
    a& script;
    a& sigset;
  }
};
struct txin_to_key
{
  std::uint64_t amount = 0;
  std::vector<std::uint64_t> offsets;
  key_image k_image;
  template <class A>
  void serialize(A& a, unsigned)
  {
    a& amount;
    a& offsets;
    a& k_image;
  }
};
struct txin_from_stake
{
  hash txid;
  std::uint64_t index = 0;
  signature authorization;
  template <class A>
  void serialize(A& a, unsigned)
  {
    a& txid;
    a& index;
    a& authorization;
  }
};
struct txout_to_scripthash
{
  hash h;
  template <class A>
  void serialize(A& a, unsigned)
  {
    a& h;
  }
};
struct txout_to_key
{
  public_key key;
  template <class A>
  void serialize(A& a, unsigned)
  {
    a& key;
  }
};
struct txout_to_tagged_key
{
  public_key key;
  view_tag tag;
  template <class A>
  void serialize(A& a, unsigned)
  {
    a& key;
    a& tag;
  }
};
struct txout_to_stake
{
  public_key key;
  view_tag tag;
  std::uint64_t principal = 0;
  std::uint16_t term_days = 0;
  template <class A>
  void serialize(A& a, unsigned)
  {
    a& key;
    a& tag;
    a& principal;
    a& term_days;
  }
};
using txin_v = boost::variant<txin_gen, txin_to_script, txin_to_scripthash, txin_to_key, txin_from_stake>;
using txout_v = boost::variant<txout_to_script, txout_to_scripthash, txout_to_key, txout_to_tagged_key, txout_to_stake>;
struct tx_out
{
  std::uint64_t amount = 0;
  txout_v target;
  template <class A>
  void serialize(A& a, unsigned)
  {
    a& amount;
    a& target;
  }
};
struct prefix_fields
{
  std::uint64_t version = 1, unlock_time = 0, staking_fee = 0;
  std::vector<txin_v> vin;
  std::vector<tx_out> vout;
  std::vector<std::uint8_t> extra;
  template <class A>
  void write_prefix(A& a)
  {
    a& version;
    a& unlock_time;
    if (version == 3)
      a& staking_fee;
    a& vin;
    a& vout;
    a& extra;
  }
};
struct transaction_prefix : prefix_fields
{
  template <class A>
  void serialize(A& a, unsigned)
  {
    write_prefix(a);
  }
};
struct transaction : prefix_fields
{
  std::vector<std::vector<signature>> signatures;
  sig_base base;
  sig_prunable<2> prunable;
  template <class A>
  void serialize(A& a, unsigned)
  {
    write_prefix(a);
    if (version == 1)
    {
      a& signatures;
      return;
    }
    a& base;
    if (base.type != 0)
      a& prunable;
  }
};
} // namespace fx

namespace boost
{
namespace serialization
{
template <unsigned V>
struct version<fx::sig_prunable<V>>
{
  typedef mpl::int_<V> type;
  typedef mpl::integral_c_tag tag;
  BOOST_STATIC_CONSTANT(int, value = V);
};
template <unsigned V>
struct version<fx::rct_sig<V>>
{
  typedef mpl::int_<V> type;
  typedef mpl::integral_c_tag tag;
  BOOST_STATIC_CONSTANT(int, value = V);
};
template <unsigned V>
struct version<fx::multisig_out<V>>
{
  typedef mpl::int_<V> type;
  typedef mpl::integral_c_tag tag;
  BOOST_STATIC_CONSTANT(int, value = V);
};
} // namespace serialization
} // namespace boost

#define FX_VERSIONED(tmpl)                                                                                             \
  namespace boost                                                                                                      \
  {                                                                                                                    \
  namespace serialization                                                                                              \
  {                                                                                                                    \
  template <unsigned V>                                                                                                \
  struct version<fx::tmpl<V>>                                                                                          \
  {                                                                                                                    \
    typedef mpl::int_<V> type;                                                                                         \
    typedef mpl::integral_c_tag tag;                                                                                   \
    BOOST_STATIC_CONSTANT(int, value = V);                                                                             \
  };                                                                                                                   \
  }                                                                                                                    \
  }

#include "make_fixtures_records.inc"
