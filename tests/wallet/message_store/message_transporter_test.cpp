// The transporter over the wallet's real HTTP client against the Bitmessage stand-in:
// requests are read back from the stand-in's record by an independent checker script,
// answers come from the stand-in (scripted where a case needs a bad one).
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bitmessage_standin_process.h"
#include "log_capture.h"
#include "net/http.h"
#include "orvik/hex.h"
#include "orvik/string_encoding.h"
#include "wallet/errors/wallet_errors.h"
#include "wallet/message_store/message_transporter.h"

// Named, not anonymous: the folder compiles its suites in shared batches.
namespace bitmessage_transport_cases
{

namespace
{
using bitmessage_test::account;
using bitmessage_test::standin;
using transport_message = orvik::misc_utils::struct_init<mms::transport_message_t>;

const account alice{"alice:alice-pw-1", "BM-2cAlice"};
const account bob{"bob:bob-pw-2", "BM-2cB&b<x>"};
const account carol{"carol:carol-pw-3", "BM-2cCarol"};

std::map<std::string, std::string> key_values(const std::string& text)
{
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
  {
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos)
      out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

std::vector<std::string> lines_of(const std::string& text)
{
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

std::unique_ptr<mms::message_transporter> transporter_for(const std::string& url, const std::string& login)
{
  auto t = std::make_unique<mms::message_transporter>(std::make_unique<net::http::client>());
  t->set_options(url, orvik::wipeable_string(login));
  return t;
}

transport_message sample_message(const std::string& from, const std::string& to)
{
  transport_message m;
  m.source_transport_address = from;
  m.destination_transport_address = to;
  for (std::size_t i = 0; i < 32; ++i)
  {
    m.source_pellar_address.m_spend_public_key.data[i] = static_cast<char>(i + 1);
    m.source_pellar_address.m_view_public_key.data[i] = static_cast<char>(0xF0 - i);
    m.hash.data[i] = static_cast<char>(0x80 + i);
    m.encryption_public_key.data[i] = static_cast<char>(i * 7);
  }
  for (std::size_t i = 0; i < 8; ++i)
    m.iv.data[i] = static_cast<char>(0xA0 + i);
  m.timestamp = 1797500000;
  m.type = 5;
  m.round = 2;
  m.subject = "MMS V0 2026-12-17 15:00:00";
  m.content = std::string("\x00\xff\x01\"\\<&>\n", 9) + "note text";
  return m;
}

std::string what_of(const std::function<void()>& call)
{
  try
  {
    call();
  }
  catch (const tools::error::bitmessage_api_error& e)
  {
    return std::string("api: ") + e.what();
  }
  catch (const tools::error::no_connection_to_bitmessage& e)
  {
    return std::string("connection: ") + e.what();
  }
  return "none";
}

bool port_is_free(unsigned port)
{
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
  ::close(fd);
  return free;
}
} // namespace

TEST(bitmessage_transport, the_reply_reader_takes_the_first_string_and_only_the_five_entities)
{
  struct reply_case
  {
    std::string body;
    bool has_string;
    bool fault;
    std::string value;
  };
  const std::string ok = "<?xml version='1.0'?><methodResponse><params><param><value>";
  const std::vector<reply_case> cases = {
    {ok + "<string>a&amp;b&lt;c&gt;d&quot;e&apos;f</string></value></param></params></methodResponse>", true, false,
     "a&b<c>d\"e'f"},
    // Character references and unknown or cut entities stay as they are.
    {ok + "<string>&#65;&nbsp;&amp&am;&</string>", true, false, "&#65;&nbsp;&amp&am;&"},
    {ok + "<string>&amp;amp;&&lt;</string>", true, false, "&amp;&<"},
    {ok + "<string></string>", true, false, ""},
    {ok + "<string>first</string><string>second</string>", true, false, "first"},
    // A closing tag ahead of the opening one, or none: no string.
    {"</string><params><string>late</string>", false, false, ""},
    {ok + "<string>open", false, false, ""},
    {"<string></string", false, false, ""},
    {"", false, false, ""},
    {"<methodResponse><fault><value><struct><member><name>faultString</name><value><string>no &lt;such&gt;"
     "</string></value></member></struct></value></fault></methodResponse>",
     true, true, "no <such>"},
    // A fault counts only ahead of the params.
    {"<fault><params><string>x</string>", true, true, "x"},
    {"<params><fault><string>x</string>", true, false, "x"},
    {"<fault<params>", false, false, ""},
    {"<fault></params>", false, true, ""},
  };
  for (const reply_case& c : cases)
  {
    const mms::xml_rpc_reply reply = mms::read_xml_rpc_reply(c.body);
    EXPECT_EQ(reply.has_string, c.has_string) << c.body;
    EXPECT_EQ(reply.fault, c.fault) << c.body;
    EXPECT_EQ(reply.value, c.value) << c.body;
  }

  // A large value with entities everywhere, written by Python's own XML-RPC library.
  const std::string big = bitmessage_test::run_output(
    "/usr/bin/python3 -c 'import sys, xmlrpc.client; "
    "v = \"\".join(\"%d<&>\\\"\\x27\" % i + \"x\" * (i % 97) for i in range(60000)); "
    "sys.stdout.write(xmlrpc.client.dumps((v,), methodresponse=True))'");
  std::string expected;
  for (int i = 0; i < 60000; ++i)
    expected += std::to_string(i) + "<&>\"'" + std::string(i % 97, 'x');
  const mms::xml_rpc_reply reply = mms::read_xml_rpc_reply(big);
  EXPECT_TRUE(reply.has_string);
  EXPECT_FALSE(reply.fault);
  EXPECT_EQ(reply.value.size(), expected.size());
  EXPECT_TRUE(reply.value == expected);
}

TEST(bitmessage_transport, the_stand_ins_inbox_reply_is_what_the_python_libraries_write)
{
  // The stand-in writes its inbox reply in pieces; it must be the same bytes as the
  // JSON and XML-RPC libraries give for the whole text.
  const std::string dir = bitmessage_test::temp_dir();
  const std::string program = R"(
import json, os, sys, xmlrpc.client
sys.path.insert(0, os.path.dirname(sys.argv[1]))
import bitmessage_standin as b
st = b.Standin([b.Account("bob:pw", "BM-bob")], None, sys.argv[2])
a = st.accounts[0]
def whole():
    text = json.dumps({"inboxMessages": a.inbox}, indent=4, separators=(",", ": "))
    return xmlrpc.client.dumps((text,), methodresponse=True).encode("utf-8")
same = [b.reply_body(st.getAllInboxMessages(a)) == whole()]
for m in ["", "QUFB", "a&b", "a<b", "a>b", 'a"b', "a\\b", "a\x7f", "a\x1f", "a\tb", "\xe9\u20ac\U0001F600",
          ["x", {"y": "<&>"}]]:
    st.standin_inject("bob", {"toAddress": "BM-b&<>", "subject": "s<&>\"", "message": m})
st.standin_inject("bob", {"msgid": "big", "message_size": 3 << 20})
same.append(b.reply_body(st.getAllInboxMessages(a)) == whole())
print(" ".join(str(s) for s in same))
)";
  const std::string out = bitmessage_test::run_output("/usr/bin/python3 -c " + bitmessage_test::shell_quote(program) + " " +
                                                      bitmessage_test::shell_quote(bitmessage_test::standin_script()) +
                                                      " " + bitmessage_test::shell_quote(dir + "/record.jsonl"));
  bitmessage_test::run_output("rm -rf " + bitmessage_test::shell_quote(dir));
  EXPECT_EQ(out, "True True\n");
}

TEST(bitmessage_transport, the_stand_in_takes_only_a_port_number_it_can_hold)
{
  // As the daemon stand-in: one to five ASCII digits up to 65535. Python's int() alone takes
  // "8_0" as 80, signs, blanks and other scripts' digits (U+FF11, a full-width 1).
  const std::string dir = bitmessage_test::temp_dir();
  const std::vector<std::string> refused = {"8_0", "-0", "-1", "+1", " 1", "1 ", "65536", "99999", "0x10",
                                            "\xef\xbc\x91", "", "abc", "000080"};
  // All at once, each bounded: one that listens is ended by the timeout and fails below.
  std::string script;
  for (std::size_t i = 0; i < refused.size(); ++i)
  {
    const std::string n = dir + "/" + std::to_string(i);
    script += "(timeout 60 /usr/bin/python3 " + bitmessage_test::shell_quote(bitmessage_test::standin_script()) +
              " --record " + bitmessage_test::shell_quote(n + ".record") + " --port " +
              bitmessage_test::shell_quote(refused[i]) + " </dev/null >" + n + ".out 2>" + n + ".err; echo $? >" + n +
              ".rc) & ";
  }
  bitmessage_test::run_output(script + "wait");
  const auto read = [](const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  };
  for (std::size_t i = 0; i < refused.size(); ++i)
  {
    SCOPED_TRACE("'" + refused[i] + "'");
    const std::string n = dir + "/" + std::to_string(i);
    EXPECT_EQ(read(n + ".rc"), "2\n");
    EXPECT_EQ(read(n + ".out"), "") << "no port line";
    const std::string message = "argument --port: takes a port number from 0 to 65535, not '" + refused[i] + "'\n";
    const std::string err = read(n + ".err");
    EXPECT_TRUE(err.size() >= message.size() && err.compare(err.size() - message.size(), message.size(), message) == 0)
      << err;
  }
  bitmessage_test::run_output("rm -rf " + bitmessage_test::shell_quote(dir));
  // 0 asks for a free port; a number is the port itself.
  standin any({alice});
  EXPECT_GT(std::stoul(any.port()), 0u);
  unsigned given = 0;
  for (unsigned p = 20000 + static_cast<unsigned>(::getpid()) % 20000; given == 0 && p < 65536; ++p)
    if (port_is_free(p))
      given = p;
  ASSERT_NE(given, 0u);
  standin exact({alice}, given);
  EXPECT_EQ(exact.port(), std::to_string(given));
}

TEST(bitmessage_transport, an_address_without_a_port_reaches_8442_and_every_request_goes_to_the_root)
{
  // The default port is shared with nothing else in the suite; wait briefly if a
  // previous run still holds it.
  for (int i = 0; i < 50 && !port_is_free(mms::BITMESSAGE_DEFAULT_PORT); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  standin s({alice}, mms::BITMESSAGE_DEFAULT_PORT);
  std::vector<transport_message> got;
  for (const std::string& url : {std::string("127.0.0.1"), std::string("http://127.0.0.1"),
                                 std::string("http://127.0.0.1/some/path")})
  {
    SCOPED_TRACE(url);
    EXPECT_TRUE(transporter_for(url, alice.login)->receive_messages({alice.address}, got));
  }
  standin other({alice});
  EXPECT_TRUE(transporter_for("http://127.0.0.1:" + other.port() + "/x", alice.login)->receive_messages({alice.address}, got));
  const std::vector<std::string> calls = lines_of(s.check("calls"));
  ASSERT_EQ(calls.size(), 3u);
  for (const std::string& c : calls)
    EXPECT_EQ(c, "call=alice getAllInboxMessages / application/xml; charset=utf-8");
  EXPECT_EQ(lines_of(other.check("calls")).size(), 1u);
}

TEST(bitmessage_transport, a_wrong_login_or_no_service_is_no_connection)
{
  standin s({alice});
  std::vector<transport_message> got;
  const std::string url = s.url();
  EXPECT_EQ(what_of([&] { transporter_for(url, "alice:wrong")->receive_messages({alice.address}, got); }),
            "connection: no connection to PyBitmessage at address " + url);
  EXPECT_EQ(what_of([&] { transporter_for(url, "")->delete_message("1"); }),
            "connection: no connection to PyBitmessage at address " + url);
  const std::vector<std::string> calls = lines_of(s.check("calls"));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], "refused=/");
  // Nothing listens on a port taken from a stand-in that has gone.
  std::string gone;
  {
    standin g({alice});
    gone = g.url();
  }
  EXPECT_EQ(what_of([&] { transporter_for(gone, alice.login)->receive_messages({alice.address}, got); }),
            "connection: no connection to PyBitmessage at address " + gone);
}

TEST(bitmessage_transport, a_sent_message_is_the_xml_rpc_text_and_arrives_whole)
{
  standin s({alice, bob});
  const transport_message sent = sample_message(alice.address, bob.address);
  EXPECT_TRUE(transporter_for(s.url(), alice.login)->send_message(sent));

  auto facts = key_values(s.check("send"));
  EXPECT_EQ(facts["template"], "1");
  EXPECT_EQ(facts["count"], "5");
  EXPECT_EQ(facts["last_is_int_2"], "1");
  EXPECT_EQ(facts["to"], bob.address); // '&', '<' and '>' arrive as they were
  EXPECT_EQ(facts["from"], alice.address);
  EXPECT_EQ(facts["subject"], sent.subject);
  EXPECT_EQ(facts["subject_in_clear"], "0");
  EXPECT_EQ(facts["json_in_clear"], "0");
  EXPECT_EQ(facts["first_key"], "content");
  EXPECT_EQ(facts["last_key"], "type");
  EXPECT_EQ(facts["sorted_keys"], "1");
  EXPECT_EQ(facts["key_count"], "15");
  EXPECT_EQ(facts["content"], orvik::to_hex::string(orvik::strspan<std::uint8_t>(sent.content)));
  EXPECT_EQ(facts["iv"], orvik::to_hex::bytes_of(sent.iv));
  EXPECT_EQ(facts["hash"], orvik::to_hex::bytes_of(sent.hash));
  EXPECT_EQ(facts["source_spend"], orvik::to_hex::bytes_of(sent.source_pellar_address.m_spend_public_key));
  EXPECT_EQ(facts["timestamp"], "1797500000");
  EXPECT_EQ(facts["type"], "5");
  EXPECT_EQ(facts["round"], "2");

  std::vector<transport_message> got;
  EXPECT_TRUE(transporter_for(s.url(), bob.login)->receive_messages({bob.address}, got));
  ASSERT_EQ(got.size(), 1u);
  const transport_message r = got[0];
  EXPECT_EQ(r.content, sent.content);
  EXPECT_EQ(r.subject, sent.subject);
  EXPECT_EQ(r.source_transport_address, sent.source_transport_address);
  EXPECT_EQ(r.destination_transport_address, sent.destination_transport_address);
  EXPECT_EQ(r.hash, sent.hash);
  EXPECT_EQ(r.source_pellar_address.m_view_public_key, sent.source_pellar_address.m_view_public_key);
  EXPECT_EQ(r.timestamp, sent.timestamp);
  EXPECT_EQ(r.round, sent.round);
  EXPECT_EQ(r.transport_id, std::string(63, '0') + "1");

  // Alice's own inbox is empty; trashing removes the entry from Bob's.
  EXPECT_TRUE(transporter_for(s.url(), alice.login)->receive_messages({alice.address, bob.address}, got));
  EXPECT_TRUE(got.empty());
  EXPECT_TRUE(transporter_for(s.url(), bob.login)->delete_message(r.transport_id));
  EXPECT_TRUE(transporter_for(s.url(), bob.login)->receive_messages({bob.address}, got));
  EXPECT_TRUE(got.empty());
}

TEST(bitmessage_transport, channels_are_derived_joined_shared_and_left)
{
  standin s({alice, bob, carol});
  const std::string seed = "mms0123456789";
  const std::string a_chan = transporter_for(s.url(), alice.login)->derive_transport_address(seed);
  const std::string b_chan = transporter_for(s.url(), bob.login)->derive_transport_address(seed);
  EXPECT_FALSE(a_chan.empty());
  EXPECT_EQ(a_chan, b_chan);
  // Joining again is answered "API Error 0021", which passes.
  EXPECT_EQ(transporter_for(s.url(), alice.login)->derive_transport_address(seed), a_chan);

  auto chan = lines_of(s.check("chan", seed));
  ASSERT_EQ(chan.size(), 7u);
  for (std::size_t i = 0; i < 6; i += 2)
  {
    EXPECT_EQ(chan[i], "getDeterministicAddress=1 4 1");
    EXPECT_EQ(chan[i + 1], "joinChan=1 BM-");
  }

  // A message to the channel reaches every member.
  std::vector<transport_message> got;
  auto carol_t = transporter_for(s.url(), carol.login);
  // Carol is no member: she cannot send from the channel, only to it.
  EXPECT_EQ(what_of([&] { carol_t->send_message(sample_message(a_chan, a_chan)); })
              .rfind("api: PyBitmessage returned API Error 0013", 0),
            0u);
  EXPECT_TRUE(carol_t->send_message(sample_message(carol.address, a_chan)));
  EXPECT_TRUE(transporter_for(s.url(), bob.login)->receive_messages({a_chan}, got));
  EXPECT_EQ(got.size(), 1u);
  EXPECT_TRUE(transporter_for(s.url(), alice.login)->receive_messages({a_chan}, got));
  EXPECT_EQ(got.size(), 1u);
  EXPECT_TRUE(transporter_for(s.url(), carol.login)->receive_messages({a_chan}, got));
  EXPECT_TRUE(got.empty());

  // Leaving twice: the second is answered "API Error 0013", which passes.
  EXPECT_TRUE(transporter_for(s.url(), alice.login)->delete_transport_address(a_chan));
  EXPECT_TRUE(transporter_for(s.url(), alice.login)->delete_transport_address(a_chan));
}

struct bad_answer_case
{
  const char* method;
  const char* kind;
  std::string value; // JSON
  std::string expected;
};

TEST(bitmessage_transport, error_answers_faults_statuses_and_missing_strings_fail_each_method)
{
  standin s({alice, bob});
  const std::vector<bad_answer_case> cases = {
    {"sendMessage", "answer", "\"API Error 0021: Address already present\"",
     "api: PyBitmessage returned API Error 0021: Address already present"},
    {"sendMessage", "answer", "\"API Error 0013: no such from address\"",
     "api: PyBitmessage returned API Error 0013: no such from address"},
    {"joinChan", "answer", "\"API Error 0013: not here\"", "api: PyBitmessage returned API Error 0013: not here"},
    {"leaveChan", "answer", "\"API Error 0021: already\"", "api: PyBitmessage returned API Error 0021: already"},
    {"getDeterministicAddress", "answer", "\"API Error 0021: joinChan\"",
     "api: PyBitmessage returned API Error 0021: joinChan"},
    {"getDeterministicAddress", "answer", "\"\"", "api: PyBitmessage returned no answer"},
  };
  std::vector<bad_answer_case> all = cases;
  for (const char* method :
       {"sendMessage", "getAllInboxMessages", "trashMessage", "getDeterministicAddress", "joinChan", "leaveChan"})
  {
    all.push_back({method, "answer", "\"RPC connection refused\"", "api: PyBitmessage returned RPC connection refused"});
    all.push_back({method, "fault", "\"no such method here\"", "api: PyBitmessage returned no such method here"});
    all.push_back({method, "status", "500", "api: PyBitmessage returned HTTP status 500"});
    all.push_back({method, "answer", "5", "api: PyBitmessage returned no answer"});
  }
  const std::string seed = "mmsfedcba98765";
  for (const bad_answer_case& c : all)
  {
    SCOPED_TRACE(std::string(c.method) + " " + c.kind + " " + c.value);
    s.script(c.method, c.kind, c.value);
    auto t = transporter_for(s.url(), alice.login);
    std::function<void()> call;
    const std::string method = c.method;
    std::vector<transport_message> got;
    if (method == "sendMessage")
      // "joinChan" in the address must not make 0021 pass: the method decides.
      call = [&] { t->send_message(sample_message(alice.address, "BM-joinChan-leaveChan")); };
    else if (method == "getAllInboxMessages")
      call = [&] { t->receive_messages({alice.address}, got); };
    else if (method == "trashMessage")
      call = [&] { t->delete_message("abc"); };
    else if (method == "leaveChan")
      call = [&] { t->delete_transport_address("BM-x"); };
    else
      call = [&] { t->derive_transport_address(seed); };
    EXPECT_EQ(what_of(call), c.expected);
  }
}

TEST(bitmessage_transport, inbox_entries_are_filtered_and_bad_ones_skipped)
{
  standin s({alice, bob});
  auto t_alice = transporter_for(s.url(), alice.login);
  auto t_bob = transporter_for(s.url(), bob.login);
  EXPECT_TRUE(t_alice->send_message(sample_message(alice.address, bob.address)));
  const std::string msg_b64 = orvik::string_encoding::base64_encode(
    reinterpret_cast<const unsigned char*>("hello, not a transport message"), 30);
  s.control("standin_inject", "[\"bob\", {\"toAddress\": \"" + std::string(carol.address) +
                                  "\", \"message\": \"" + msg_b64 + "\"}]");
  s.control("standin_inject", "[\"bob\", {\"toAddress\": \"BM-2cB&b<x>\", \"message\": \"" + msg_b64 + "\"}]");
  EXPECT_TRUE(t_alice->send_message(sample_message(alice.address, bob.address)));

  log_capture log("wallet.mms:WARNING");
  std::vector<transport_message> got;
  EXPECT_TRUE(t_bob->receive_messages({bob.address}, got));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].transport_id, std::string(63, '0') + "1");
  EXPECT_EQ(got[1].transport_id, std::string(63, '0') + "4");
  EXPECT_EQ(log.count("Failed to deserialize message"), 1u);
  // With the other address asked for too, its entry is read (and is no message).
  log.clear();
  EXPECT_TRUE(t_bob->receive_messages({bob.address, carol.address}, got));
  EXPECT_EQ(got.size(), 2u);
  EXPECT_EQ(log.count("Failed to deserialize message"), 2u);

  // A body over the limit is refused before it is decoded; the others still come.
  s.control("standin_inject",
            "[\"bob\", {\"toAddress\": \"BM-2cB&b<x>\", \"msgid\": \"big\", \"message_size\": " +
              std::to_string(mms::BITMESSAGE_MAX_MESSAGE_FIELD + 1) + "}]");
  log.clear();
  EXPECT_TRUE(t_bob->receive_messages({bob.address}, got));
  EXPECT_EQ(got.size(), 2u);
  EXPECT_EQ(log.count("Message too large: big"), 1u);
  EXPECT_EQ(log.count("Failed to deserialize message"), 1u);

  // No inbox key: nothing, and true. Text that is no JSON: true, the vector untouched.
  s.script("getAllInboxMessages", "answer", "\"{}\"");
  EXPECT_TRUE(t_bob->receive_messages({bob.address}, got));
  EXPECT_TRUE(got.empty());
  got.resize(3);
  log.clear();
  s.script("getAllInboxMessages", "answer", "\"not json\"");
  EXPECT_TRUE(t_bob->receive_messages({bob.address}, got));
  EXPECT_EQ(got.size(), 3u);
  EXPECT_EQ(log.count("Failed to deserialize messages"), 1u);
}

TEST(bitmessage_transport, a_stop_during_a_fetch_returns_false_and_the_next_fetch_runs)
{
  standin s({alice, bob});
  EXPECT_TRUE(transporter_for(s.url(), alice.login)->send_message(sample_message(alice.address, bob.address)));
  auto t = transporter_for(s.url(), bob.login);
  // The fetch's answer waits at the service until the stop has come.
  s.script("getAllInboxMessages", "hold", "600");
  std::vector<transport_message> got;
  std::thread stopper([&] {
    while (s.check("calls").find("call=bob getAllInboxMessages ") == std::string::npos)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    t->stop();
    s.control("standin_release", "[\"getAllInboxMessages\"]");
  });
  EXPECT_FALSE(t->receive_messages({bob.address}, got));
  stopper.join();
  EXPECT_TRUE(got.empty());
  EXPECT_TRUE(t->receive_messages({bob.address}, got));
  EXPECT_EQ(got.size(), 1u);
}

TEST(bitmessage_transport, trace_logs_hold_no_login_password_and_no_channel_passphrase)
{
  standin s({alice, bob});
  log_capture log("*:TRACE");
  const std::string seed = "mms1122334455";
  auto t = transporter_for(s.url(), alice.login);
  const std::string chan = t->derive_transport_address(seed);
  EXPECT_TRUE(t->send_message(sample_message(alice.address, bob.address)));
  std::vector<transport_message> got;
  EXPECT_TRUE(t->receive_messages({alice.address}, got));
  EXPECT_TRUE(t->delete_transport_address(chan));
  // The failing channel calls log their method only.
  s.script("joinChan", "status", "500");
  EXPECT_NE(what_of([&] { t->derive_transport_address(seed); }), "none");
  std::string gone;
  {
    standin g({alice});
    gone = g.url();
  }
  auto down = transporter_for(gone, alice.login);
  EXPECT_NE(what_of([&] { down->derive_transport_address(seed); }), "none");
  EXPECT_NE(what_of([&] { down->send_message(sample_message(alice.address, bob.address)); }), "none");

  const std::string passphrase = key_values(s.check("chan", seed))["passphrase"];
  ASSERT_EQ(passphrase.size(), 64u);
  const std::string text = log.text();
  EXPECT_TRUE(log.has("POST request to Bitmessage failed: getDeterministicAddress"));
  EXPECT_TRUE(log.has("POST request to Bitmessage failed: <?xml version=\"1.0\"?><methodCall><methodName>sendMessage"));
  for (const std::string& secret :
       {std::string("alice-pw-1"), orvik::string_encoding::base64_encode(
                                     reinterpret_cast<const unsigned char*>(alice.login.data()), alice.login.size()),
        passphrase,
        orvik::string_encoding::base64_encode(reinterpret_cast<const unsigned char*>(passphrase.data()), 64)})
  {
    SCOPED_TRACE(secret);
    EXPECT_EQ(text.find(secret), std::string::npos);
  }
}

namespace
{
// A test CA and a server certificate for 127.0.0.1 it signed, and a self-signed one.
struct tls_files
{
  std::string dir = bitmessage_test::temp_dir();
  std::string ca = dir + "/ca.pem";
  std::string cert = dir + "/server.pem";
  std::string key = dir + "/server.key";
  std::string other_cert = dir + "/other.pem";
  std::string other_key = dir + "/other.key";
  tls_files()
  {
    const std::string d = bitmessage_test::shell_quote(dir);
    bitmessage_test::run_output(
      "cd " + d +
      " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=tavrel-test-ca"
      " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign,cRLSign 2>&1"
      " && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1 2>&1"
      " && printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\n' > ext.cnf"
      " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2"
      " -extfile ext.cnf 2>&1"
      " && openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.pem -days 2 -subj /CN=127.0.0.1"
      " -addext subjectAltName=IP:127.0.0.1 2>&1");
  }
  ~tls_files() { bitmessage_test::run_output("rm -rf " + bitmessage_test::shell_quote(dir)); }
};

struct cert_file_env
{
  explicit cert_file_env(const std::string& path) { ::setenv("SSL_CERT_FILE", path.c_str(), 1); }
  ~cert_file_env() { ::unsetenv("SSL_CERT_FILE"); }
};
} // namespace

TEST(bitmessage_transport, https_is_verified_tls_without_a_plain_fallback)
{
  const tls_files files;
  standin tls({alice}, 0, {"--tls-cert", files.cert, "--tls-key", files.key});
  standin plain({alice});
  std::vector<transport_message> got;
  const std::string tls_url = "https://127.0.0.1:" + tls.port() + "/";
  {
    // The system's authorities know nothing of the test CA: refused before any request.
    cert_file_env env(files.other_cert);
    EXPECT_EQ(what_of([&] { transporter_for(tls_url, alice.login)->receive_messages({alice.address}, got); }),
              "connection: no connection to PyBitmessage at address " + tls_url);
  }
  EXPECT_EQ(tls.check("calls"), "\n");
  {
    cert_file_env env(files.ca);
    EXPECT_TRUE(transporter_for(tls_url, alice.login)->receive_messages({alice.address}, got));
    EXPECT_EQ(lines_of(tls.check("calls")).size(), 1u);
    // https:// to a plain service does not fall back: nothing arrives there.
    const std::string plain_https = "https://127.0.0.1:" + plain.port() + "/";
    EXPECT_EQ(what_of([&] { transporter_for(plain_https, alice.login)->receive_messages({alice.address}, got); }),
              "connection: no connection to PyBitmessage at address " + plain_https);
    EXPECT_EQ(plain.check("calls"), "\n");
  }
  // A self-signed certificate of another issuer is refused too.
  standin other({alice}, 0, {"--tls-cert", files.other_cert, "--tls-key", files.other_key});
  {
    cert_file_env env(files.ca);
    const std::string url = "https://127.0.0.1:" + other.port() + "/";
    EXPECT_EQ(what_of([&] { transporter_for(url, alice.login)->receive_messages({alice.address}, got); }),
              "connection: no connection to PyBitmessage at address " + url);
  }
  EXPECT_EQ(other.check("calls"), "\n");
}
} // namespace bitmessage_transport_cases
