// Test helper: builds signed transactions over a running test node's chain.
//
//   spend_maker address SEED
//     prints the address of the test account of SEED
//   spend_maker spends PORT PAYER_SEED PAYEE_SEED
//     reads every block from the node on 127.0.0.1:PORT ("/getblocks_by_height.bin"),
//     follows them with the test transaction builder and prints one JSON object of
//     transactions spending the payer's coinbases, each {"hex", "id", "key_images"}:
//       good, good2   valid spends of two different outputs
//       double        another spend of good's output
//       low_fee       fee 1
//       unlock        unlock time 10
//       big_extra     good's kind of spend with over 1060 bytes of extra
//   spend_maker pay PORT PAYER_SEED SKIP TX [TX ...]
//     follows the chain as above and prints a JSON list of transactions, one per TX, the
//     k-th spending the payer's spendable output SKIP + k (oldest first; outputs spent by
//     pool transactions are not known here, so SKIP steps over them). TX is a comma list
//     of destinations SPEND_PUB:VIEW_PUB:SUB:AMOUNT (keys in hex, SUB 1 for a subaddress,
//     AMOUNT in atomic units); the rest of the input goes back to the payer as change.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "orvik/hex.h"
#include "orvik/net/http_client.h"
#include "orvik/storages/http_abstract_invoke.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "test_chain_builder.h"
#include "test_tx_builder.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

using namespace zazorededa;

namespace {

constexpr std::chrono::milliseconds timeout{60000};

std::string hex_of_blob(const std::string& b)
{
  return orvik::to_hex::string(orvik::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()));
}
template <typename T> std::string hex_of(const T& pod) { return orvik::to_hex::string(orvik::as_byte_span(pod)); }

std::string json_of(const transaction& tx, const blobdata& blob)
{
  std::ostringstream o;
  o << "{\"hex\": \"" << hex_of_blob(blob) << "\", \"id\": \"" << hex_of(get_transaction_hash(tx))
    << "\", \"key_images\": [";
  bool first = true;
  for (const auto& in : tx.vin)
    if (const auto* k = std::get_if<txin_to_key>(&in))
    {
      o << (first ? "" : ", ") << "\"" << hex_of(k->k_image) << "\"";
      first = false;
    }
  o << "]}";
  return o.str();
}

// Reads the node's whole chain into the builder.
bool follow_chain(const std::string& port, test_chain::tx_builder& txs)
{
  orvik::net_utils::http::http_simple_client client;
  client.set_server("127.0.0.1", port, boost::none, orvik::net_utils::ssl_support_t::disabled);

  COMMAND_RPC_GET_INFO::request info_req;
  COMMAND_RPC_GET_INFO::response info;
  if (!orvik::net_utils::invoke_http_json("/get_info", info_req, info, client, timeout) || info.status != "OK")
  {
    std::cerr << "spend_maker: no answer to /get_info\n";
    return false;
  }
  for (std::uint64_t start = 0; start < info.height; start += 100)
  {
    COMMAND_RPC_GET_BLOCKS_BY_HEIGHT::request req;
    for (std::uint64_t h = start; h < std::min(info.height, start + 100); ++h)
      req.heights.push_back(h);
    COMMAND_RPC_GET_BLOCKS_BY_HEIGHT::response res;
    if (!orvik::net_utils::invoke_http_bin("/getblocks_by_height.bin", req, res, client, timeout) ||
        res.status != "OK" || res.blocks.size() != req.heights.size())
    {
      std::cerr << "spend_maker: no blocks from " << start << "\n";
      return false;
    }
    for (std::size_t i = 0; i < res.blocks.size(); ++i)
    {
      test_chain::built_block b;
      if (!parse_and_validate_block_from_blob(res.blocks[i].block, b.blk))
      {
        std::cerr << "spend_maker: a block does not parse\n";
        return false;
      }
      b.height = req.heights[i];
      b.hash = get_block_hash(b.blk);
      for (const auto& t : res.blocks[i].txs)
      {
        transaction tx;
        if (!parse_and_validate_tx_from_blob(t.blob, tx))
        {
          std::cerr << "spend_maker: a transaction does not parse\n";
          return false;
        }
        b.txs.emplace_back(std::move(tx), t.blob);
      }
      txs.process_block(b);
    }
  }
  return true;
}

int spends(const std::string& port, std::uint64_t payer_seed, std::uint64_t payee_seed)
{
  test_chain::tx_builder txs;
  const std::size_t payer = txs.add_account(test_chain::test_account::from_seed(payer_seed));
  const std::size_t payee = txs.add_account(test_chain::test_account::from_seed(payee_seed));
  if (!follow_chain(port, txs))
    return 1;

  const auto inputs = txs.spendable(payer, txs.chain_height(), test_chain::tx_builder::kind::ringct);
  if (inputs.size() < 5)
  {
    std::cerr << "spend_maker: the payer has " << inputs.size() << " spendable outputs, 5 needed\n";
    return 1;
  }
  const auto& to = txs.account(payee).address();
  const std::uint64_t fee = 20000000; // far above the per-byte minimum for one of these
  auto spend = [&](const test_chain::owned_output* in, std::uint64_t f, const test_chain::spend_options& opts = {}) {
    return txs.build_rct({in}, {{to, in->amount / 2}}, f, opts);
  };
  const test_chain::signed_transaction good = spend(inputs[0], fee);
  const test_chain::signed_transaction good2 = spend(inputs[1], fee);
  txs.release_reservations();
  const test_chain::signed_transaction twin = spend(inputs[0], fee + 1000);
  const test_chain::signed_transaction low_fee = spend(inputs[2], 1);
  test_chain::spend_options locked;
  locked.unlock_time = 10;
  const test_chain::signed_transaction unlock = spend(inputs[3], fee, locked);
  // Extra beyond the pool's limit; the signatures no longer match, but the size is
  // refused before they are checked.
  transaction big = spend(inputs[4], fee).tx;
  // Well-formed nonce fields (tag 2, length 255), five of them.
  for (int field = 0; field < 5; ++field)
  {
    big.extra.push_back(0x02);
    big.extra.push_back(0xff);
    big.extra.insert(big.extra.end(), 255, std::uint8_t(0xde));
  }
  big.forget_cached_hashes();
  const blobdata big_blob = tx_to_blob(big);

  std::cout << "{\"good\": " << json_of(good.tx, good.blob) << ", \"good2\": " << json_of(good2.tx, good2.blob)
            << ", \"double\": " << json_of(twin.tx, twin.blob) << ", \"low_fee\": " << json_of(low_fee.tx, low_fee.blob)
            << ", \"unlock\": " << json_of(unlock.tx, unlock.blob) << ", \"big_extra\": " << json_of(big, big_blob)
            << "}" << std::endl;
  return 0;
}


template <typename T> bool pod_of_hex(const std::string& text, T& out)
{
  return orvik::from_hex::to_buffer(orvik::as_mut_byte_span(out), text);
}

// SPEND_PUB:VIEW_PUB:SUB:AMOUNT[,...]
bool parse_destinations(const std::string& text, std::vector<test_chain::destination>& out)
{
  std::istringstream list(text);
  std::string item;
  while (std::getline(list, item, ','))
  {
    std::vector<std::string> parts;
    std::istringstream fields(item);
    std::string f;
    while (std::getline(fields, f, ':'))
      parts.push_back(f);
    test_chain::destination d;
    if (parts.size() != 4 || !pod_of_hex(parts[0], d.address.m_spend_public_key) ||
        !pod_of_hex(parts[1], d.address.m_view_public_key) || (parts[2] != "0" && parts[2] != "1") ||
        parts[3].empty() || parts[3].find_first_not_of("0123456789") != std::string::npos)
      return false;
    d.is_subaddress = parts[2] == "1";
    d.amount = std::strtoull(parts[3].c_str(), nullptr, 10);
    out.push_back(d);
  }
  return !out.empty();
}

int pay(const std::string& port, std::uint64_t payer_seed, std::size_t skip, const std::vector<std::string>& tx_texts)
{
  std::vector<std::vector<test_chain::destination>> wanted(tx_texts.size());
  for (std::size_t i = 0; i < tx_texts.size(); ++i)
    if (!parse_destinations(tx_texts[i], wanted[i]))
    {
      std::cerr << "spend_maker: bad destination list " << tx_texts[i] << "\n";
      return 2;
    }
  test_chain::tx_builder txs;
  const std::size_t payer = txs.add_account(test_chain::test_account::from_seed(payer_seed));
  if (!follow_chain(port, txs))
    return 1;
  const auto inputs = txs.spendable(payer, txs.chain_height(), test_chain::tx_builder::kind::ringct);
  if (inputs.size() < skip + wanted.size())
  {
    std::cerr << "spend_maker: the payer has " << inputs.size() << " spendable outputs, " << skip + wanted.size()
              << " needed\n";
    return 1;
  }
  const std::uint64_t fee = 60000000; // well above the per-byte minimum for a few outputs
  std::cout << "[";
  for (std::size_t k = 0; k < wanted.size(); ++k)
  {
    const test_chain::signed_transaction t = txs.build_rct({inputs[skip + k]}, wanted[k], fee);
    std::cout << (k ? ", " : "") << json_of(t.tx, t.blob);
  }
  std::cout << "]" << std::endl;
  return 0;
}

} // namespace

int main(int argc, char** argv)
{
  try
  {
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "address" && argc == 3)
    {
      const auto account = test_chain::test_account::from_seed(std::strtoull(argv[2], nullptr, 10));
      std::cout << get_account_address_as_str(FAKECHAIN, false, account.address()) << std::endl;
      return 0;
    }
    if (cmd == "spends" && argc == 5)
      return spends(argv[2], std::strtoull(argv[3], nullptr, 10), std::strtoull(argv[4], nullptr, 10));
    if (cmd == "pay" && argc >= 6)
      return pay(argv[2], std::strtoull(argv[3], nullptr, 10), std::strtoull(argv[4], nullptr, 10),
                 std::vector<std::string>(argv + 5, argv + argc));
  }
  catch (const std::exception& e)
  {
    std::cerr << "spend_maker: " << e.what() << "\n";
    return 1;
  }
  std::cerr << "usage: spend_maker address SEED | spend_maker spends PORT PAYER_SEED PAYEE_SEED |"
               " spend_maker pay PORT PAYER_SEED SKIP TX [TX ...]\n";
  return 2;
}
