// The node core's update check end to end: update records from NSD on loopback (four
// of the seven update hosts signed), the archive from Apache over TLS with a test CA,
// files judged by sha256sum.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "apache_test_server.h"
#include "common/updates.h"
#include "common/version.h"
#include "core_test_support.h"
#include "dns_resolver_testing.h"
#include "dns_test_server.h"
#include "support.h"

using namespace zazorededa;
using namespace core_test;

namespace {

net_test::apache& web()
{
  static net_test::apache instance;
  return instance;
}

std::string sha256_text(const std::string& data)
{
  const std::string f = "/tmp/tavrel-core-update-hash-" + std::to_string(::getpid());
  write_file(f, data);
  const std::string out = net_test::capture("sha256sum '" + f + "'");
  std::remove(f.c_str());
  return out.substr(0, out.find(' '));
}

std::string upper(std::string s)
{
  for (auto& ch : s)
    ch = char(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

// Bytes that differ from position to position.
std::string payload(std::size_t n, unsigned seed)
{
  std::string s(n, '\0');
  std::uint32_t x = 2463534242u * seed;
  for (auto& ch : s)
  {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    ch = static_cast<char>(x);
  }
  return s;
}

class core_updates : public ::testing::Test
{
protected:
  std::unique_ptr<dns_test::server> dns;
  store_test::temp_dir program_dir;
  chain_store_env env;
  std::unique_ptr<started_core> node;

  void SetUp() override
  {
    ::setenv("SSL_CERT_FILE", web().dir.file("ca.pem").c_str(), 1);
    ::mkdir(web().dir.file("www/u").c_str(), 0755);
    ::mkdir(web().dir.file("www/u/source").c_str(), 0755);
    tools::set_update_url_bases(web().tls_url("u/"), web().tls_url("d/"));
    env.write_chain(1);
  }
  void TearDown() override
  {
    web().release_held();
    node.reset();
    tools::set_update_url_bases("", "");
    ::unsetenv("SSL_CERT_FILE");
  }

  // The update hosts publish one record for "pellar" and "source".
  void publish_record(const std::string& version, const std::string& hash)
  {
    std::vector<dns_test::zone> zones;
    const auto& hosts = tools::update_dns_hosts();
    for (std::size_t i = 0; i < hosts.size(); ++i)
    {
      dns_test::zone z{hosts[i], i < 4, {}, {}};
      if (i < 4)
        z.records.push_back("@ IN TXT \"pellar:source:" + version + ":" + hash + "\"");
      zones.push_back(z);
    }
    dns = std::make_unique<dns_test::server>("127.0.0.1", 0, zones);
    ASSERT_TRUE(dns->ready());
    tools::dns_resolver_testing::use_as_shared({dns->forwarder()}, dns->ds());
  }
  void start(const std::string& level, std::vector<std::string> more = {})
  {
    more.insert(more.end(), {"--check-updates", level});
    node.reset();
    // DNS allowed, as a node normally starts.
    node = std::make_unique<started_core>(env, more, nullptr, true);
    (*node)->set_update_folder(program_dir.path);
  }
  std::string archive(const std::string& version) const
  {
    return program_dir.path + "/pellar-source-v" + version + ".tar.bz2";
  }
  std::string url(const std::string& version) const
  {
    return web().tls_url("u/source/pellar-source-v" + version + ".tar.bz2");
  }
  std::size_t requests_for(const std::string& version)
  {
    std::size_t n = 0;
    for (const auto& r : web().requests())
      n += r.find("pellar-source-v" + version + ".tar.bz2") != std::string::npos;
    return n;
  }
};

TEST_F(core_updates, notify_names_the_newer_version)
{
  const std::string hash(64, 'a');
  publish_record("99.1.0.0", hash);
  start("notify");
  log_capture cap("global:INFO,updates:DEBUG");
  EXPECT_TRUE((*node)->check_updates());
  EXPECT_EQ(1u, cap.count("updates|DEBUG|Checking for a new pellar version for source"));
  EXPECT_EQ(1u, cap.count("global|INFO|Version 99.1.0.0 of pellar for source is available: " +
                          web().tls_url("d/source/pellar-source-v99.1.0.0.tar.bz2") + ", SHA256 hash " + hash));
  EXPECT_EQ(0u, cap.count("downloading"));
  EXPECT_EQ(0u, requests_for("99.1.0.0"));
}

TEST_F(core_updates, same_version_says_nothing_more)
{
  publish_record(PELLAR_VERSION, std::string(64, 'b'));
  start("download");
  log_capture cap("global:INFO,updates:DEBUG");
  EXPECT_TRUE((*node)->check_updates());
  EXPECT_EQ(0u, cap.count("is available"));
  EXPECT_EQ(0u, cap.count("download"));
}

TEST_F(core_updates, offline_and_disabled_check_nothing)
{
  publish_record("99.2.0.0", std::string(64, 'c'));
  for (const auto& args : std::vector<std::vector<std::string>>{{"--offline"}, {}})
  {
    start(args.empty() ? "disabled" : "download", args);
    log_capture cap("global:DEBUG,updates:DEBUG,net.dns:DEBUG");
    EXPECT_TRUE((*node)->check_updates());
    EXPECT_TRUE(cap.lines().empty()) << cap.text();
  }
}

TEST_F(core_updates, download_resumes_a_partial_file_and_renames_it)
{
  const std::string data = payload(300000, 3);
  web().publish("u/source/pellar-source-v99.3.0.0.tar.bz2", data);
  // Published in upper case: the file's hash matches whatever the case.
  publish_record("99.3.0.0", upper(sha256_text(data)));
  write_file(archive("99.3.0.0") + ".tmp", data.substr(0, 100000));
  start("download");
  log_capture cap("updates:DEBUG,net.dl:INFO");
  EXPECT_TRUE((*node)->check_updates());
  (*node)->wait_update_download();
  EXPECT_EQ(1u, cap.count("updates|DEBUG|We don't have that file already, downloading"));
  EXPECT_EQ(1u, cap.count("updates|DEBUG|We have part of the file already, resuming download"));
  EXPECT_EQ(1u, cap.count("updates|INFO|New version downloaded to " + archive("99.3.0.0"))) << cap.text();
  EXPECT_EQ(data, read_file(archive("99.3.0.0")));
  EXPECT_FALSE(boost::filesystem::exists(archive("99.3.0.0") + ".tmp"));
  bool ranged = false;
  for (const auto& r : web().requests())
    ranged = ranged || (r.find("v99.3.0.0") != std::string::npos && r.find("|bytes=100000-") != std::string::npos);
  EXPECT_TRUE(ranged);

  // The next check finds the file and downloads nothing.
  const std::size_t before = requests_for("99.3.0.0");
  cap.clear();
  EXPECT_TRUE((*node)->check_updates());
  (*node)->wait_update_download();
  EXPECT_EQ(1u, cap.count("updates|DEBUG|We already have \"" + archive("99.3.0.0") + "\" with expected hash"));
  EXPECT_EQ(before, requests_for("99.3.0.0"));
}

TEST_F(core_updates, wrong_hash_is_deleted)
{
  const std::string data = payload(50000, 4);
  web().publish("u/source/pellar-source-v99.4.0.0.tar.bz2", data);
  publish_record("99.4.0.0", sha256_text("something else"));
  start("download");
  log_capture cap("updates:DEBUG");
  EXPECT_TRUE((*node)->check_updates());
  (*node)->wait_update_download();
  EXPECT_EQ(1u, cap.count("updates|ERROR|Download from " + url("99.4.0.0") + " does not match the expected hash"));
  EXPECT_EQ(0u, cap.count("New version downloaded to"));
  EXPECT_FALSE(boost::filesystem::exists(archive("99.4.0.0") + ".tmp"));
  EXPECT_FALSE(boost::filesystem::exists(archive("99.4.0.0")));
}

TEST_F(core_updates, failed_download_keeps_the_partial_file)
{
  publish_record("99.5.0.0", std::string(64, 'd')); // nothing published at that URL
  write_file(archive("99.5.0.0") + ".tmp", "partial");
  start("update");
  log_capture cap("updates:DEBUG");
  EXPECT_TRUE((*node)->check_updates());
  EXPECT_EQ(1u, cap.count("updates|ERROR|Download/update not implemented yet"));
  (*node)->wait_update_download();
  EXPECT_EQ(1u, cap.count("updates|ERROR|Failed to download " + url("99.5.0.0")));
  EXPECT_EQ("partial", read_file(archive("99.5.0.0") + ".tmp"));
}

TEST_F(core_updates, progress_lines_every_ten_mebibytes)
{
  const std::string data = payload(25u << 20, 6);
  web().publish("u/source/pellar-source-v99.6.0.0.tar.bz2", data);
  publish_record("99.6.0.0", sha256_text(data));
  start("download");
  log_capture cap("updates:DEBUG");
  EXPECT_TRUE((*node)->check_updates());
  (*node)->wait_update_download();
  std::vector<std::string> progress;
  for (const auto& l : cap.lines())
    if (l.rfind("updates|DEBUG|Downloaded ", 0) == 0)
      progress.push_back(l);
  ASSERT_EQ(2u, progress.size()) << cap.text();
  for (std::size_t i = 0; i < progress.size(); ++i)
  {
    const std::string text = progress[i].substr(std::string("updates|DEBUG|Downloaded ").size());
    const std::uint64_t got = std::stoull(text.substr(0, text.find('/')));
    EXPECT_GE(got, (i + 1) * (10ull << 20));
    EXPECT_EQ("/" + std::to_string(data.size()), text.substr(text.find('/')));
  }
  EXPECT_EQ(1u, cap.count("New version downloaded to"));
}

TEST_F(core_updates, published_version_of_other_characters_is_refused)
{
  publish_record("99.7/../../x", std::string(64, 'e'));
  start("download");
  log_capture cap("updates:DEBUG,global:INFO");
  EXPECT_FALSE((*node)->check_updates());
  EXPECT_EQ(0u, cap.count("is available"));
  EXPECT_EQ(0u, cap.count("download"));
  (*node)->wait_update_download();
  EXPECT_TRUE(boost::filesystem::is_empty(program_dir.path));
}

TEST_F(core_updates, second_check_while_a_download_runs_starts_nothing)
{
  // The archive comes through the holding path: the download runs until the test ends it.
  tools::set_update_url_bases(web().held_tls_url("u/"), web().tls_url("d/"));
  const struct
  {
    const char* level;
    const char* version;
  } cases[] = {{"download", "99.8.0.0"}, {"update", "99.9.0.0"}};
  for (const auto& t : cases)
  {
    SCOPED_TRACE(t.level);
    const std::string data = payload(200000, 8);
    web().publish("u/source/pellar-source-v" + std::string(t.version) + ".tar.bz2", data);
    publish_record(t.version, sha256_text(data));
    web().hold_back();
    start(t.level);
    log_capture cap("updates:DEBUG");
    EXPECT_TRUE((*node)->check_updates());
    EXPECT_EQ(1u, cap.count("updates|DEBUG|We don't have that file already, downloading"));
    cap.clear();

    EXPECT_TRUE((*node)->check_updates());
    EXPECT_EQ(1u, cap.count("updates|DEBUG|Already downloading update")) << cap.text();
    EXPECT_EQ(0u, cap.count("We don't have that file already"));
    EXPECT_EQ(0u, cap.count("We already have"));
    EXPECT_EQ(0u, cap.count("Download/update not implemented yet"));
    EXPECT_FALSE(boost::filesystem::exists(archive(t.version))); // still held

    web().release_held();
    (*node)->wait_update_download();
    EXPECT_EQ(1u, cap.count("updates|INFO|New version downloaded to " + archive(t.version))) << cap.text();
    EXPECT_EQ(data, read_file(archive(t.version)));
    EXPECT_EQ(1u, requests_for(t.version));
  }
}

TEST_F(core_updates, stopping_cancels_a_running_download)
{
  tools::set_update_url_bases(web().held_tls_url("u/"), web().tls_url("d/"));
  const std::string data = payload(200000, 10);
  web().publish("u/source/pellar-source-v99.10.0.0.tar.bz2", data);
  publish_record("99.10.0.0", sha256_text(data));
  web().hold_back();
  start("download");
  log_capture cap("updates:DEBUG");
  EXPECT_TRUE((*node)->check_updates());
  // The result callback takes the same lock the stop takes: the stop lets it go first.
  (*node)->stop();
  const std::string held_url = web().held_tls_url("u/source/pellar-source-v99.10.0.0.tar.bz2");
  EXPECT_EQ(1u, cap.count("updates|ERROR|Failed to download " + held_url)) << cap.text();
  EXPECT_EQ(0u, cap.count("New version downloaded to"));
  EXPECT_FALSE(boost::filesystem::exists(archive("99.10.0.0")));
}

} // namespace
