#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "zazorededa_basic/json_form.h"
#include "zazorededa_basic/zazorededa_config.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "orvik/hex.h"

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
  const std::string path = std::string(TAVREL_BINARY_DIR) + "/json_form_test.json";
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

} // namespace
