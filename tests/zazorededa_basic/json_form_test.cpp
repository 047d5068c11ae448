#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "../crypto/oracle.h"
#include "serialization/json_archive.h"
#include "log_capture.h"
#include "zazorededa_basic/json_form.h"
#include "zazorededa_basic/zazorededa_config.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "orvik/hex.h"
#include "test_paths.h"

namespace {

using namespace zazorededa;

transaction golden_tx()
{
  transaction tx;
  tx.version = 2;
  tx.unlock_time = 160;
  tx.vin = {txin_gen{100}};
  txout_to_tagged_key t;
  for (int i = 0; i < 32; ++i)
    t.key.data[i] = static_cast<char>(i);
  t.view_tag.data = '\xab';
  tx.vout = {tx_out{5, t}};
  tx.extra = {1, 2};
  return tx;
}

// jq, an independent JSON parser, must accept the text; returns its compact re-rendering.
std::string jq_compact(const std::string& text)
{
  const std::string path = test_paths::binary_dir() + "/json_form_test.json";
  std::ofstream(path) << text;
  FILE* p = popen(("jq -c . " + path + " 2>/dev/null").c_str(), "r");
  if (!p)
    return {};
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0)
    out.append(buf, n);
  const int rc = pclose(p);
  std::remove(path.c_str());
  return rc == 0 ? out : std::string();
}

TEST(json_form, golden_coinbase_text)
{
  const std::string expected =
    "{\n"
    "  \"version\": 2, \n"
    "  \"unlock_time\": 160, \n"
    "  \"vin\": [ {\n"
    "      \"gen\": {\n"
    "        \"height\": 100\n"
    "      }\n"
    "    }\n"
    "  ], \n"
    "  \"vout\": [ {\n"
    "      \"amount\": 5, \n"
    "      \"target\": {\n"
    "        \"tagged_key\": {\n"
    "          \"key\": \"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\", \n"
    "          \"view_tag\": \"ab\"\n"
    "        }\n"
    "      }\n"
    "    }\n"
    "  ], \n"
    "  \"extra\": [ 1, 2\n"
    "  ], \n"
    "  \"rct_signatures\": {\n"
    "    \"type\": 0\n"
    "  }\n"
    "}";
  const std::string text = obj_to_json_str(golden_tx());
  EXPECT_EQ(text, expected);
  EXPECT_EQ(jq_compact(text),
            "{\"version\":2,\"unlock_time\":160,\"vin\":[{\"gen\":{\"height\":100}}],\"vout\":[{\"amount\":5,"
            "\"target\":{\"tagged_key\":{\"key\":\"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\","
            "\"view_tag\":\"ab\"}}}],\"extra\":[1,2],\"rct_signatures\":{\"type\":0}}\n");
}

TEST(json_form, version_one_and_refusals)
{
  std::string blob;
  ASSERT_TRUE(orvik::from_hex::to_string(blob, config::GENESIS_TX));
  transaction g;
  ASSERT_TRUE(parse_and_validate_tx_from_blob(blob, g));
  const std::string text = obj_to_json_str(g);
  EXPECT_NE(text.find("\"key\": \"4eb467fd"), std::string::npos);
  EXPECT_NE(text.find("\"signatures\": [ ]"), std::string::npos);
  EXPECT_FALSE(jq_compact(text).empty());

  transaction ring;
  txin_to_key in;
  in.key_offsets = {1};
  ring.vin = {in};
  EXPECT_EQ(obj_to_json_str(ring), "");  // a ring input without its signature
  ring.signatures = {{crypto::signature{}}};
  const std::string signed_text = obj_to_json_str(ring);
  EXPECT_NE(signed_text.find("\"signatures\": [ \"" + std::string(128, '0') + "\"]"), std::string::npos);
  EXPECT_FALSE(jq_compact(signed_text).empty());

  transaction v4 = golden_tx();
  v4.version = 4;
  EXPECT_EQ(obj_to_json_str(v4), "");
  transaction t7 = golden_tx();
  t7.rct_signatures.type = 7;
  EXPECT_EQ(obj_to_json_str(t7), "");
}

// RingCT forms. Every key of the fixtures is one byte repeated, so an expected value is
// that byte's two hex digits 32 times.

rct::key K(unsigned char b)
{
  rct::key k;
  std::memset(k.bytes, b, sizeof(k.bytes));
  return k;
}

std::string hex_run(unsigned char b, std::size_t bytes)
{
  return crypto_test::to_hex(std::string(bytes, static_cast<char>(b)).data(), bytes);
}

std::string Q(unsigned char b) { return "\"" + hex_run(b, 32) + "\""; }

rct::keyV keys_from(unsigned char first, std::size_t n)
{
  rct::keyV v;
  for (std::size_t i = 0; i < n; ++i)
    v.push_back(K(static_cast<unsigned char>(first + i)));
  return v;
}

// 2 inputs of ring size 3, 2 outputs, and every list the given type carries, of the sizes
// the type needs. Bulletproof rounds have 7 keys: room for 2 amounts.
transaction rct_tx(std::uint8_t type)
{
  transaction tx;
  tx.version = 2;
  for (int i = 0; i < 2; ++i)
  {
    txin_to_key in;
    in.key_offsets = {static_cast<std::uint64_t>(5 + i), 1, 2};
    std::memset(&in.k_image, 0x01 + i, sizeof(in.k_image));
    tx.vin.push_back(in);
    txout_to_tagged_key t;
    std::memset(&t.key, 0x0a + i, sizeof(t.key));
    t.view_tag.data = '\x0c';
    tx.vout.push_back(tx_out{0, t});
  }
  rct::rctSig& rv = tx.rct_signatures;
  rv.type = type;
  rv.txnFee = 30000;
  rv.message = K(0xee);
  for (int i = 0; i < 2; ++i)
  {
    rct::ecdhTuple e{K(0x40 + i), K(0xee)};
    std::memset(e.amount.bytes, 0xa0 + i, 8);  // only these bytes are in the compact form
    rv.ecdhInfo.push_back(e);
    rv.outPk.push_back(rct::ctkey{K(0x50 + i), K(0x60 + i)});
  }
  rct::rctSigPrunable& p = rv.p;
  if (type == 2)
    rv.pseudoOuts = keys_from(0x70, 2);
  if (type == 1 || type == 2)
  {
    rct::rangeSig r;
    std::memset(r.asig.responses0, 0x81, sizeof(r.asig.responses0));
    std::memset(r.asig.responses1, 0x82, sizeof(r.asig.responses1));
    r.asig.challenge = K(0x83);
    std::memset(r.Ci, 0x84, sizeof(r.Ci));
    p.rangeSigs = {r, r};
  }
  if (type >= 3 && type <= 5)
  {
    rct::Bulletproof b;
    b.V = keys_from(0xee, 2);
    b.A = K(0x11), b.S = K(0x12), b.T1 = K(0x13), b.T2 = K(0x14), b.taux = K(0x15), b.mu = K(0x16);
    b.L = keys_from(0x20, 7);
    b.R = keys_from(0x30, 7);
    b.a = K(0x17), b.b = K(0x18), b.t = K(0x19);
    p.bulletproofs = {b};
  }
  if (type == 6)
    p.bulletproofs_plus = {rct::BulletproofPlus(keys_from(0xee, 2), K(0x11), K(0x12), K(0x13), K(0x14), K(0x15),
                                                K(0x16), keys_from(0x20, 7), keys_from(0x30, 7))};
  if (type == 5 || type == 6)
    for (int i = 0; i < 2; ++i)
      p.CLSAGs.push_back(rct::clsag{keys_from(0xd0 + 3 * i, 3), K(0xe0 + i), K(0xee), K(0xf0 + i)});
  if (type == 1)
  {
    rct::mgSig mg;
    for (int r = 0; r < 3; ++r)
      mg.ss.push_back(keys_from(0xb0 + 3 * r, 3));  // rows of inputs + 1
    mg.cc = K(0xc0);
    mg.keyImages = keys_from(0xee, 2);
    p.MGs = {mg};
  }
  if (type >= 2 && type <= 4)
    for (int i = 0; i < 2; ++i)
    {
      rct::mgSig mg;
      for (int r = 0; r < 3; ++r)
        mg.ss.push_back(keys_from(0xb0 + 6 * i + 2 * r, 2));
      mg.cc = K(0xc0 + i);
      mg.keyImages = keys_from(0xee, 1);
      p.MGs.push_back(mg);
    }
  if (type >= 3)
    p.pseudoOuts = keys_from(0x90, 2);
  return tx;
}

// Python's json module parses the text (refusing duplicate keys) and prints its compact
// form, then the value of each expression over the parsed document `d`.
std::vector<std::string> python_facts(const std::string& text, const std::vector<std::string>& exprs)
{
  std::string script =
    "import json\n"
    "def pairs(p):\n"
    "    keys = [k for k, _ in p]\n"
    "    if len(keys) != len(set(keys)):\n"
    "        raise SystemExit('duplicate key')\n"
    "    return dict(p)\n"
    "d = json.loads(sys.stdin.read(), object_pairs_hook=pairs)\n"
    "print(json.dumps(d, separators=(',', ':')))\n";
  for (const auto& e : exprs)
    script += "print(" + e + ")\n";
  return crypto_test::run_python(script, text);
}

// Both parsers must accept the text and agree on it; returns Python's facts after that.
std::vector<std::string> parsed_facts(const std::string& text, const std::vector<std::string>& exprs = {})
{
  std::vector<std::string> facts = python_facts(text, exprs);
  EXPECT_EQ(facts.size(), exprs.size() + 1);
  if (facts.empty())
    return {};
  EXPECT_EQ(jq_compact(text), facts[0] + "\n");
  facts.erase(facts.begin());
  return facts;
}

std::string tail_from(const std::string& text, const std::string& key)
{
  const std::size_t at = text.find("  \"" + key + "\"");
  return at == std::string::npos ? std::string() : text.substr(at);
}

const char* const FAILED = "net.http|ERROR|obj_to_json_str failed: serialization::serialize returned false";

TEST(json_archive, operations_without_indent)
{
  std::ostringstream ss;
  json_archive<true> ar(ss);
  ar.begin_object();
  ar.tag("n");
  ar.serialize_int(std::uint8_t{65});  // a number, not the letter A
  ar.tag("v");
  ar.serialize_varint(std::uint64_t{300});
  ar.tag("a");
  ar.begin_array(2);
  ar.serialize_blob("\x00\xff", 2);
  ar.delimit_array();
  ar.begin_string();
  ar.serialize_blob("\x0a", 1, "");
  ar.end_string();
  ar.end_array();
  ar.end_object();
  EXPECT_EQ(ss.str(), "{\"n\": 65, \"v\": 300, \"a\": [ \"00ff\", \"0a\"]}");
  EXPECT_EQ(ar.depth(), 0u);
  EXPECT_TRUE(ar.good());
  ss.setstate(std::ios::badbit);
  EXPECT_FALSE(ar.good());
}

TEST(json_form, clsag_golden_text)
{
  const std::string text = obj_to_json_str(rct_tx(5));
  const std::string expected =
    "  \"rct_signatures\": {\n"
    "    \"type\": 5, \n"
    "    \"txnFee\": 30000, \n"
    "    \"ecdhInfo\": [ {\n"
    "        \"amount\": \"a0a0a0a0a0a0a0a0\"\n"
    "      }, {\n"
    "        \"amount\": \"a1a1a1a1a1a1a1a1\"\n"
    "      }], \n"
    "    \"outPk\": [ " + Q(0x60) + ", " + Q(0x61) + "]\n"
    "  }, \n"
    "  \"rctsig_prunable\": {\n"
    "    \"nbp\": 1, \n"
    "    \"bp\": [ {\n"
    "        \"A\": " + Q(0x11) + ", \n"
    "        \"S\": " + Q(0x12) + ", \n"
    "        \"T1\": " + Q(0x13) + ", \n"
    "        \"T2\": " + Q(0x14) + ", \n"
    "        \"taux\": " + Q(0x15) + ", \n"
    "        \"mu\": " + Q(0x16) + ", \n"
    "        \"L\": [ " + Q(0x20) + ", " + Q(0x21) + ", " + Q(0x22) + ", " + Q(0x23) + ", " + Q(0x24) + ", " +
    Q(0x25) + ", " + Q(0x26) + "\n"
    "        ], \n"
    "        \"R\": [ " + Q(0x30) + ", " + Q(0x31) + ", " + Q(0x32) + ", " + Q(0x33) + ", " + Q(0x34) + ", " +
    Q(0x35) + ", " + Q(0x36) + "\n"
    "        ], \n"
    "        \"a\": " + Q(0x17) + ", \n"
    "        \"b\": " + Q(0x18) + ", \n"
    "        \"t\": " + Q(0x19) + "\n"
    "      }\n"
    "    ], \n"
    "    \"CLSAGs\": [ {\n"
    "        \"s\": [ " + Q(0xd0) + ", " + Q(0xd1) + ", " + Q(0xd2) + "], \n"
    "        \"c1\": " + Q(0xe0) + ", \n"
    "        \"D\": " + Q(0xf0) + "\n"
    "      }, {\n"
    "        \"s\": [ " + Q(0xd3) + ", " + Q(0xd4) + ", " + Q(0xd5) + "], \n"
    "        \"c1\": " + Q(0xe1) + ", \n"
    "        \"D\": " + Q(0xf1) + "\n"
    "      }], \n"
    "    \"pseudoOuts\": [ " + Q(0x90) + ", " + Q(0x91) + "]\n"
    "  }\n"
    "}";
  EXPECT_EQ(tail_from(text, "rct_signatures"), expected);
  // An empty counted array closes at once; key_offsets, opened last inside "vin", puts its "]" on a new line.
  EXPECT_NE(text.find("\n    }\n  ], \n  \"vout\": [ {\n"), std::string::npos);
  EXPECT_NE(text.find("\n  \"extra\": [ ], \n  \"rct_signatures\": {\n"), std::string::npos);
  // Nothing that only memory holds: message, ring, output keys of outPk, V, I.
  EXPECT_EQ(text.find(hex_run(0xee, 8)), std::string::npos);
  EXPECT_EQ(text.find(hex_run(0x50, 32)), std::string::npos);
  const auto facts = parsed_facts(text, {"list(d)", "d['vin'][1]['key']['key_offsets']"});
  ASSERT_EQ(facts.size(), 2u);
  EXPECT_EQ(facts[0], "['version', 'unlock_time', 'vin', 'vout', 'extra', 'rct_signatures', 'rctsig_prunable']");
  EXPECT_EQ(facts[1], "[6, 1, 2]");
}

TEST(json_form, bulletproof_plus_golden_text)
{
  const std::string text = obj_to_json_str(rct_tx(6));
  const std::string expected =
    "  \"rctsig_prunable\": {\n"
    "    \"nbp\": 1, \n"
    "    \"bpp\": [ {\n"
    "        \"A\": " + Q(0x11) + ", \n"
    "        \"A1\": " + Q(0x12) + ", \n"
    "        \"B\": " + Q(0x13) + ", \n"
    "        \"r1\": " + Q(0x14) + ", \n"
    "        \"s1\": " + Q(0x15) + ", \n"
    "        \"d1\": " + Q(0x16) + ", \n"
    "        \"L\": [ " + Q(0x20) + ", " + Q(0x21) + ", " + Q(0x22) + ", " + Q(0x23) + ", " + Q(0x24) + ", " +
    Q(0x25) + ", " + Q(0x26) + "\n"
    "        ], \n"
    "        \"R\": [ " + Q(0x30) + ", " + Q(0x31) + ", " + Q(0x32) + ", " + Q(0x33) + ", " + Q(0x34) + ", " +
    Q(0x35) + ", " + Q(0x36) + "\n"
    "        ]\n"
    "      }\n"
    "    ], \n"
    "    \"CLSAGs\": [ {\n";
  EXPECT_EQ(tail_from(text, "rctsig_prunable").substr(0, expected.size()), expected);
  EXPECT_NE(text.find("\n    \"type\": 6, \n    \"txnFee\": 30000, \n    \"ecdhInfo\": [ {\n"
                      "        \"amount\": \"a0a0a0a0a0a0a0a0\"\n      }, {\n"),
            std::string::npos);
  const auto facts = parsed_facts(text, {"list(d['rctsig_prunable'])", "[len(c['s']) for c in d['rctsig_prunable']['CLSAGs']]"});
  ASSERT_EQ(facts.size(), 2u);
  EXPECT_EQ(facts[0], "['nbp', 'bpp', 'CLSAGs', 'pseudoOuts']");
  EXPECT_EQ(facts[1], "[3, 3]");
}

TEST(json_form, borromean_and_mlsag_shapes)
{
  const std::string asig = "'" + hex_run(0x81, 2048) + hex_run(0x82, 2048) + hex_run(0x83, 32) + "'";
  struct shape
  {
    std::uint8_t type;
    const char* base_keys;
    const char* prunable_keys;
    const char* ecdh_lengths;
    const char* mg_rows;
  };
  const shape shapes[] = {
    {1, "['type', 'txnFee', 'ecdhInfo', 'outPk']", "['rangeSigs', 'MGs']", "[64, 64]", "[[3, 3, 3]]"},
    {2, "['type', 'txnFee', 'pseudoOuts', 'ecdhInfo', 'outPk']", "['rangeSigs', 'MGs']", "[64, 64]",
     "[[2, 2, 2], [2, 2, 2]]"},
    {3, "['type', 'txnFee', 'ecdhInfo', 'outPk']", "['nbp', 'bp', 'MGs', 'pseudoOuts']", "[64, 64]",
     "[[2, 2, 2], [2, 2, 2]]"},
    {4, "['type', 'txnFee', 'ecdhInfo', 'outPk']", "['nbp', 'bp', 'MGs', 'pseudoOuts']", "[16]",
     "[[2, 2, 2], [2, 2, 2]]"},
  };
  for (const auto& s : shapes)
  {
    SCOPED_TRACE(int(s.type));
    const std::string text = obj_to_json_str(rct_tx(s.type));
    const auto facts = parsed_facts(
      text, {"list(d['rct_signatures'])", "list(d['rctsig_prunable'])",
             "[len(v) for v in d['rct_signatures']['ecdhInfo'][0].values()]",
             "[[len(r) for r in m['ss']] for m in d['rctsig_prunable']['MGs']]",
             "[[len(r['asig']), len(r['Ci']), r['asig'] == " + asig + ", r['Ci'] == '" + hex_run(0x84, 2048) +
               "'] for r in d['rctsig_prunable'].get('rangeSigs', [])]"});
    ASSERT_EQ(facts.size(), 5u);
    EXPECT_EQ(facts[0], s.base_keys);
    EXPECT_EQ(facts[1], s.prunable_keys);
    EXPECT_EQ(facts[2], s.ecdh_lengths);
    EXPECT_EQ(facts[3], s.mg_rows);
    EXPECT_EQ(facts[4], s.type <= 2 ? "[[8256, 4096, True, True], [8256, 4096, True, True]]" : "[]");
  }
  // MLSAG rows hold no counted array, so the lists close right after their last element.
  EXPECT_NE(obj_to_json_str(rct_tx(1)).find("\n        \"cc\": " + Q(0xc0) + "\n      }]\n  }\n}"), std::string::npos);
  // The binary form writes the type-3 proof count in 4 bytes; the text shows the number.
  EXPECT_NE(obj_to_json_str(rct_tx(3)).find("\n    \"nbp\": 1, \n"), std::string::npos);
}

TEST(json_form, pruned_and_inputless)
{
  transaction pruned = rct_tx(5);
  pruned.pruned = true;
  pruned.rct_signatures.p = rct::rctSigPrunable{};
  auto facts = parsed_facts(obj_to_json_str(pruned), {"list(d)", "d['rct_signatures']['type']"});
  ASSERT_EQ(facts.size(), 2u);
  EXPECT_EQ(facts[0], "['version', 'unlock_time', 'vin', 'vout', 'extra', 'rct_signatures']");
  EXPECT_EQ(facts[1], "5");

  transaction v1 = rct_tx(0);
  v1.version = 1;
  v1.pruned = true;
  facts = parsed_facts(obj_to_json_str(v1), {"d['signatures']"});
  ASSERT_EQ(facts.size(), 1u);
  EXPECT_EQ(facts[0], "[]");
  EXPECT_NE(obj_to_json_str(v1).find("\"signatures\": [ ]\n}"), std::string::npos);

  // Without inputs no RingCT data is written, as in the binary form: the key is left out.
  for (std::uint64_t version : {2, 3})
  {
    transaction none = rct_tx(5);
    none.version = version;
    none.staking_fee = 7;
    none.vin.clear();
    const std::string text = obj_to_json_str(none);
    facts = parsed_facts(text, {"list(d)"});
    ASSERT_EQ(facts.size(), 1u);
    EXPECT_EQ(facts[0], version == 2 ? "['version', 'unlock_time', 'vin', 'vout', 'extra']"
                                     : "['version', 'unlock_time', 'staking_fee', 'vin', 'vout', 'extra']");
    EXPECT_EQ(text.find("rct_signatures"), std::string::npos);
    blobdata blob;
    EXPECT_TRUE(tx_to_blob(none, blob));  // which writes nothing after the prefix either
  }
}

TEST(json_form, refusals)
{
  using edit = std::function<void(transaction&)>;
  struct refusal
  {
    const char* what;
    std::uint8_t type;
    edit change;
  };
  auto bp = [](transaction& t) -> rct::Bulletproof& { return t.rct_signatures.p.bulletproofs[0]; };
  const refusal cases[] = {
    {"type 7", 5, [](transaction& t) { t.rct_signatures.type = 7; }},
    {"version 4", 5, [](transaction& t) { t.version = 4; }},
    {"version 0", 5, [](transaction& t) { t.version = 0; }},
    {"capacity below outputs", 6,
     [](transaction& t) {
       auto& p = t.rct_signatures.p.bulletproofs_plus[0];
       p.L.pop_back();
       p.R.pop_back();
     }},
    {"no proofs", 5, [](transaction& t) { t.rct_signatures.p.bulletproofs.clear(); }},
    {"more proofs than outputs", 4,
     [&](transaction& t) { t.rct_signatures.p.bulletproofs.resize(3, bp(t)); }},
    {"empty L and R", 5,
     [&](transaction& t) {
       bp(t).L.clear();
       bp(t).R.clear();
     }},
    {"L and R differ", 3, [&](transaction& t) { bp(t).R.pop_back(); }},
    {"bpp L and R differ", 6, [](transaction& t) { t.rct_signatures.p.bulletproofs_plus[0].L.push_back(K(1)); }},
    {"one CLSAG for two inputs", 5, [](transaction& t) { t.rct_signatures.p.CLSAGs.pop_back(); }},
    {"CLSAG of ring size + 1 scalars", 6, [](transaction& t) { t.rct_signatures.p.CLSAGs[1].s.push_back(K(1)); }},
    {"MLSAG row of 3 keys", 4, [](transaction& t) { t.rct_signatures.p.MGs[1].ss[2].push_back(K(1)); }},
    {"MLSAG with a row too many", 3, [](transaction& t) { t.rct_signatures.p.MGs[0].ss.push_back({K(1), K(2)}); }},
    {"full MLSAG rows of 2", 1,
     [](transaction& t) {
       for (auto& row : t.rct_signatures.p.MGs[0].ss)
         row.pop_back();
     }},
    {"two full MLSAGs", 1, [](transaction& t) { t.rct_signatures.p.MGs.push_back(t.rct_signatures.p.MGs[0]); }},
    {"one range proof for two outputs", 2, [](transaction& t) { t.rct_signatures.p.rangeSigs.pop_back(); }},
    {"prunable pseudoOuts one too many", 5, [](transaction& t) { t.rct_signatures.p.pseudoOuts.push_back(K(1)); }},
    {"prunable pseudoOuts missing", 3, [](transaction& t) { t.rct_signatures.p.pseudoOuts.clear(); }},
    {"base pseudoOuts one too many", 2, [](transaction& t) { t.rct_signatures.pseudoOuts.push_back(K(1)); }},
    {"ecdhInfo short", 6, [](transaction& t) { t.rct_signatures.ecdhInfo.pop_back(); }},
    {"outPk long", 1, [](transaction& t) { t.rct_signatures.outPk.push_back(t.rct_signatures.outPk[0]); }},
    {"empty ring: mixin 2^64 - 1", 5, [](transaction& t) { std::get<txin_to_key>(t.vin[0]).key_offsets.clear(); }},
  };
  log_capture cap("net.http:ERROR");
  std::size_t failures = 0;
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    transaction tx = rct_tx(c.type);
    blobdata blob;
    ASSERT_FALSE(obj_to_json_str(tx).empty());  // the untouched fixture renders
    ASSERT_TRUE(tx_to_blob(tx, blob));
    c.change(tx);
    EXPECT_EQ(obj_to_json_str(tx), "");
    EXPECT_FALSE(tx_to_blob(tx, blob));  // the binary writer refuses the same transaction
    ++failures;
    const auto lines = cap.lines();
    EXPECT_EQ(lines.size(), failures);
    if (!lines.empty())
    {
      EXPECT_EQ(lines.back(), FAILED);
    }
  }
}

TEST(json_form, mixin_comes_from_the_first_input)
{
  // A first input that is no ring input gives a mixin of 0: one scalar per CLSAG.
  transaction tx = rct_tx(5);
  tx.vin[0] = txin_gen{1};
  EXPECT_EQ(obj_to_json_str(tx), "");
  for (auto& c : tx.rct_signatures.p.CLSAGs)
    c.s.resize(1);
  const auto facts = parsed_facts(obj_to_json_str(tx), {"[len(c['s']) for c in d['rctsig_prunable']['CLSAGs']]"});
  ASSERT_EQ(facts.size(), 1u);
  EXPECT_EQ(facts[0], "[1, 1]");
}

} // namespace
