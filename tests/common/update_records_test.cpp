// Picking the newest update among agreed TXT records, and release archive URLs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/updates.h"
#include "log_capture.h"

namespace {

const std::string HA(64, 'a');
const std::string HB = std::string(32, 'B') + std::string(32, '7');
const std::string HC(64, 'c');

struct outcome
{
  bool found;
  std::string version, hash;
};

outcome scan(const std::vector<std::string>& records, const std::string& software = "pellar",
             const std::string& buildtag = "source")
{
  outcome o{false, "untouched", "untouched"};
  o.found = tools::find_update_in_records(records, software, buildtag, o.version, o.hash);
  return o;
}

} // namespace

TEST(update_records, newest_matching_version)
{
  log_capture cap("updates:INFO");
  const outcome o = scan({"pellar:source:1.0.0.0:" + HA, "pellar:source:1.2.0.0:" + HB});
  EXPECT_TRUE(o.found);
  EXPECT_EQ("1.2.0.0", o.version);
  EXPECT_EQ(HB, o.hash);
  const std::vector<std::string> expected = {
    "updates|INFO|Found new version 1.0.0.0 with hash " + HA,
    "updates|INFO|Found new version 1.2.0.0 with hash " + HB,
  };
  EXPECT_EQ(expected, cap.lines());
}

TEST(update_records, skipped_records)
{
  struct row
  {
    const char* what;
    std::vector<std::string> records;
    std::string buildtag;
    bool found;
    std::string version, hash;
    std::vector<std::string> lines;
  };
  const std::vector<row> rows = {
    {"five fields", {"pellar:source:1.0:" + HA.substr(0, 10) + ":" + HA.substr(10)}, "source", false, "untouched",
     "untouched", {"updates|WARNING|Updates record does not have 4 fields: pellar:source:1.0:" + HA.substr(0, 10) + ":" + HA.substr(10)}},
    {"empty version field", {"pellar:source::" + HA}, "source", true, "", HA,
     {"updates|INFO|Found new version  with hash " + HA}},
    {"empty build tag matches only an empty tag", {"pellar::1.0:" + HA}, "source", false, "untouched", "untouched", {}},
    {"empty build tag asked", {"pellar::1.0:" + HA}, "", true, "1.0", HA, {"updates|INFO|Found new version 1.0 with hash " + HA}},
    {"63 characters", {"pellar:source:1.0:" + HA.substr(1)}, "source", false, "untouched", "untouched",
     {"updates|WARNING|Invalid hash: " + HA.substr(1)}},
    {"a dash in the hash", {"pellar:source:1.0:" + HA.substr(1) + "-"}, "source", false, "untouched", "untouched",
     {"updates|WARNING|Invalid hash: " + HA.substr(1) + "-"}},
    {"other build tags only", {"pellar:linux-x64:1.0:" + HA, "other:source:2.0:" + HA}, "source", false, "untouched",
     "untouched", {}},
    {"case matters", {"Pellar:source:1.0:" + HA, "pellar:Source:1.0:" + HA}, "source", false, "untouched", "untouched", {}},
    {"older after newer", {"pellar:source:2.0:" + HA, "pellar:source:1.9:" + HB}, "source", true, "2.0", HA,
     {"updates|INFO|Found new version 2.0 with hash " + HA}},
    {"same version, same hash", {"pellar:source:2.0:" + HA, "pellar:source:2.0:" + HA}, "source", true, "2.0", HA,
     {"updates|INFO|Found new version 2.0 with hash " + HA, "updates|INFO|Found new version 2.0 with hash " + HA}},
    {"same version, other hash: the later wins", {"pellar:source:2.0:" + HA, "pellar:source:2.0:" + HC}, "source", true,
     "2.0", HC,
     {"updates|INFO|Found new version 2.0 with hash " + HA,
      "updates|WARNING|Two matches found for pellar version 2.0 on source",
      "updates|INFO|Found new version 2.0 with hash " + HC}},
    {"bad records do not stop the scan", {"junk", "pellar:source:3.1:" + HB}, "source", true, "3.1", HB,
     {"updates|WARNING|Updates record does not have 4 fields: junk", "updates|INFO|Found new version 3.1 with hash " + HB}},
    {"no records", {}, "source", false, "untouched", "untouched", {}},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.what);
    log_capture cap("updates:INFO");
    const outcome o = scan(r.records, "pellar", r.buildtag);
    EXPECT_EQ(r.found, o.found);
    EXPECT_EQ(r.version, o.version);
    EXPECT_EQ(r.hash, o.hash);
    EXPECT_EQ(r.lines, cap.lines());
  }
}

TEST(update_records, archive_urls)
{
  const std::string update = tools::get_update_url("pellar", "source", "source", "1.2.3.4", false);
  const std::string user = tools::get_update_url("pellar", "source", "source", "1.2.3.4", true);
  for (const std::string& url : {update, user})
  {
    ASSERT_EQ(0u, url.rfind("https://", 0)) << url;
    const std::string tail = "/source/pellar-source-v1.2.3.4.tar.bz2";
    ASSERT_GT(url.size(), tail.size());
    EXPECT_EQ(tail, url.substr(url.size() - tail.size()));
  }
  EXPECT_NE(update, user);
  const std::string update_base = update.substr(0, update.size() - std::string("source/pellar-source-v1.2.3.4.tar.bz2").size());
  EXPECT_EQ('/', update_base.back());
  EXPECT_EQ(update_base + "pellar-linux-x64-v.tar.bz2", tools::get_update_url("pellar", "", "linux-x64", "", false));
  // Nothing is escaped.
  EXPECT_EQ(update_base + "a b/c d-?-v#.tar.bz2", tools::get_update_url("c d", "a b", "?", "#", false));
}

TEST(update_records, seven_fixed_hosts)
{
  const auto& hosts = tools::update_dns_hosts();
  ASSERT_EQ(7u, hosts.size());
  EXPECT_EQ(&hosts, &tools::update_dns_hosts());
  std::set<std::string> tlds;
  for (const auto& h : hosts)
    tlds.insert(h.substr(h.rfind('.')));
  EXPECT_EQ(7u, tlds.size());
}

TEST(update_records, bases_can_be_replaced_and_restored)
{
  const std::string builtin = tools::get_update_url("pellar", "source", "source", "1.0", false);
  const std::string builtin_user = tools::get_update_url("pellar", "source", "source", "1.0", true);
  tools::set_update_url_bases("https://127.0.0.1:1/u/", "https://127.0.0.1:2/d/");
  EXPECT_EQ("https://127.0.0.1:1/u/source/pellar-source-v1.0.tar.bz2",
            tools::get_update_url("pellar", "source", "source", "1.0", false));
  EXPECT_EQ("https://127.0.0.1:2/d/pellar-source-v1.0.tar.bz2", tools::get_update_url("pellar", "", "source", "1.0", true));
  tools::set_update_url_bases("", "");
  EXPECT_EQ(builtin, tools::get_update_url("pellar", "source", "source", "1.0", false));
  EXPECT_EQ(builtin_user, tools::get_update_url("pellar", "source", "source", "1.0", true));
}
