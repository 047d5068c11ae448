// What our own parser reads from transaction blobs, for the independent reader's check:
// reads hex blobs, one a line, and prints one JSON line each, {"ok": false} for a blob
// the parser refuses. Key inputs, keyed outputs and type-6 RingCT only: what the
// spendable test chain holds.
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <variant>

#include "device/device.hpp"
#include "orvik/hex.h"
#include "ringct/rctSigs.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

using namespace zazorededa;

namespace {

template <typename T> std::string hex_of(const T& pod)
{
  return "\"" + orvik::to_hex::string(orvik::as_byte_span(pod)) + "\"";
}

std::string keys_of(const rct::keyV& v)
{
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i)
    out += (i ? "," : "") + hex_of(v[i]);
  return out + "]";
}

std::string fields_of(const std::string& blob)
{
  transaction tx;
  crypto::hash id, prefix;
  if (!parse_and_validate_tx_from_blob(blob, tx, id, prefix))
    return "{\"ok\": false}";
  std::ostringstream o;
  o << "{\"ok\": true, \"version\": " << tx.version << ", \"unlock_time\": " << tx.unlock_time << ", \"inputs\": [";
  std::size_t ring = 0;
  for (std::size_t i = 0; i < tx.vin.size(); ++i)
  {
    const auto* in = std::get_if<txin_to_key>(&tx.vin[i]);
    if (!in)
      return "{\"ok\": true, \"unsupported\": \"input kind\"}";
    ring = in->key_offsets.size();
    o << (i ? "," : "") << "{\"amount\": " << in->amount << ", \"key_offsets\": [";
    for (std::size_t k = 0; k < in->key_offsets.size(); ++k)
      o << (k ? "," : "") << in->key_offsets[k];
    o << "], \"key_image\": " << hex_of(in->k_image) << "}";
  }
  o << "], \"outputs\": [";
  for (std::size_t i = 0; i < tx.vout.size(); ++i)
  {
    o << (i ? "," : "") << "{\"amount\": " << tx.vout[i].amount;
    if (const auto* t = std::get_if<txout_to_tagged_key>(&tx.vout[i].target))
      o << ", \"key\": " << hex_of(t->key) << ", \"view_tag\": " << int(static_cast<unsigned char>(t->view_tag.data));
    else if (const auto* k = std::get_if<txout_to_key>(&tx.vout[i].target))
      o << ", \"key\": " << hex_of(k->key);
    else if (const auto* st = std::get_if<txout_to_stake>(&tx.vout[i].target))
      o << ", \"key\": " << hex_of(st->key);
    o << "}";
  }
  o << "], \"extra\": \"" << orvik::to_hex::string(orvik::span<const std::uint8_t>(tx.extra.data(), tx.extra.size()))
    << "\", \"prefix_hash\": " << hex_of(prefix) << ", \"id\": " << hex_of(id);
  const rct::rctSig& rv = tx.rct_signatures;
  o << ", \"type\": " << int(rv.type);
  if (rv.type == rct::rct_type::bulletproof_plus)
  {
    o << ", \"fee\": " << rv.txnFee << ", \"ecdh_amounts\": [";
    for (std::size_t i = 0; i < rv.ecdhInfo.size(); ++i)
      o << (i ? "," : "") << "\"" << orvik::to_hex::string(orvik::span<const std::uint8_t>(rv.ecdhInfo[i].amount.bytes, 8))
        << "\"";
    rct::keyV commitments;
    for (const auto& c : rv.outPk)
      commitments.push_back(c.mask);
    o << "], \"commitments\": " << keys_of(commitments) << ", \"bulletproofs_plus\": [";
    for (std::size_t i = 0; i < rv.p.bulletproofs_plus.size(); ++i)
    {
      const rct::BulletproofPlus& p = rv.p.bulletproofs_plus[i];
      o << (i ? "," : "") << "{\"A\": " << hex_of(p.A) << ", \"A1\": " << hex_of(p.A1) << ", \"B\": " << hex_of(p.B)
        << ", \"r1\": " << hex_of(p.r1) << ", \"s1\": " << hex_of(p.s1) << ", \"d1\": " << hex_of(p.d1)
        << ", \"L\": " << keys_of(p.L) << ", \"R\": " << keys_of(p.R) << ", \"V\": " << keys_of(p.V) << "}";
    }
    o << "], \"clsags\": [";
    for (std::size_t i = 0; i < rv.p.CLSAGs.size(); ++i)
    {
      const rct::clsag& c = rv.p.CLSAGs[i];
      o << (i ? "," : "") << "{\"s\": " << keys_of(c.s) << ", \"c1\": " << hex_of(c.c1) << ", \"D\": " << hex_of(c.D)
        << "}";
    }
    o << "], \"pseudo_outs\": " << keys_of(rv.p.pseudoOuts);
    // The message needs only the rings' count; their members come from the chain.
    rct::rctSig copy = rv;
    std::memcpy(copy.message.bytes, prefix.data, sizeof(copy.message.bytes));
    copy.mixRing.assign(tx.vin.size(), rct::ctkeyV(ring));
    o << ", \"message\": " << hex_of(rct::get_pre_mlsag_hash(copy, hw::get_device("default")));
  }
  o << "}";
  return o.str();
}

} // namespace

int main()
{
  std::string line;
  // An empty line is an empty blob.
  while (std::getline(std::cin, line))
  {
    std::string blob;
    if (!orvik::from_hex::to_string(blob, line))
    {
      std::cout << "{\"ok\": false, \"not_hex\": true}" << std::endl;
      continue;
    }
    std::cout << fields_of(blob) << std::endl;
  }
  return 0;
}
