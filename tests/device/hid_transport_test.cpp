// The HID transport: framing and reassembly byte for byte, device selection, the
// failures and their texts. A scripted table of hidapi functions stands below the
// transport where a reply must be shaped by hand; the real library is reached on this
// machine's empty enumeration.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/device_io_hid.hpp"
#include "ledger_sim/ledger_sim.hpp"
#include "log_capture.h"
#include "test_paths.h"

namespace {

using bytes = std::vector<unsigned char>;

std::string error_of(const std::function<void()>& f)
{
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "<no error>";
}

hw::io::device_io_hid ledger_transport() { return hw::io::device_io_hid(0x0101, 0x05, 64, 2000); }

bytes apdu_of(std::size_t n)
{
  bytes a(n);
  for (std::size_t i = 0; i < n; ++i)
    a[i] = static_cast<unsigned char>(i * 7 + 1);
  return a;
}

// Frames a reply the way a device does, with fields that a test may spoil.
bytes frame(const bytes& reply, unsigned short channel = 0x0101, unsigned char tag = 0x05, int announced = -1,
            int bad_sequence_at = -1)
{
  bytes out;
  std::size_t pos = 0;
  unsigned int seq = 0;
  do {
    bytes r(64, 0);
    r[0] = channel >> 8;
    r[1] = channel & 0xff;
    r[2] = tag;
    const unsigned int s = static_cast<int>(seq) == bad_sequence_at ? seq + 1 : seq;
    r[3] = s >> 8;
    r[4] = s & 0xff;
    std::size_t h = 5;
    if (seq == 0) {
      const unsigned int len = announced >= 0 ? announced : reply.size();
      r[5] = len >> 8;
      r[6] = len & 0xff;
      h = 7;
    }
    const std::size_t chunk = std::min<std::size_t>(64 - h, reply.size() - pos);
    std::memcpy(r.data() + h, reply.data() + pos, chunk);
    pos += chunk;
    ++seq;
    out.insert(out.end(), r.begin(), r.end());
  } while (pos < reply.size());
  return out;
}

// hidapi scripted by the test: one fake interface, writes recorded, reads served
// from a queue of 64-byte reports (an empty queue reads as a timeout).
struct scripted_hid
{
  static inline std::vector<bytes> writes;
  static inline std::deque<bytes> reads;
  static inline int read_result_override = 1;
  static inline const wchar_t* error_text = L"scripted";
  static inline bool enumerate_something = true;
  static inline int handle_tag = 0;

  static int init() { return 0; }
  static hid_device_info* enumerate(unsigned short vid, unsigned short pid)
  {
    if (!enumerate_something)
      return nullptr;
    auto* d = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
    d->path = ::strdup("scripted/0");
    d->vendor_id = vid;
    d->product_id = pid;
    d->interface_number = 0;
    d->usage_page = 0xffa0;
    return d;
  }
  static void free_enumeration(hid_device_info* d)
  {
    while (d) {
      auto* n = d->next;
      std::free(d->path);
      std::free(d);
      d = n;
    }
  }
  static hid_device* open_path(const char*) { return reinterpret_cast<hid_device*>(&handle_tag); }
  static void close(hid_device*) {}
  static int write(hid_device*, const unsigned char* data, std::size_t len)
  {
    writes.emplace_back(data, data + len);
    return static_cast<int>(len);
  }
  static int read_any(unsigned char* data)
  {
    if (read_result_override <= 0)
      return read_result_override;
    if (reads.empty())
      return 0;
    std::memcpy(data, reads.front().data(), 64);
    reads.pop_front();
    return 64;
  }
  static int read(hid_device*, unsigned char* data, std::size_t) { return read_any(data); }
  static int read_timeout(hid_device*, unsigned char* data, std::size_t, int) { return read_any(data); }
  static const wchar_t* error(hid_device*) { return error_text; }

  static void install()
  {
    writes.clear();
    reads.clear();
    read_result_override = 1;
    error_text = L"scripted";
    enumerate_something = true;
    hw::io::install_hid_functions(
        {&init, &enumerate, &free_enumeration, &open_path, &close, &write, &read, &read_timeout, &error});
  }
  static void queue(const bytes& framed)
  {
    for (std::size_t i = 0; i < framed.size(); i += 64)
      reads.emplace_back(framed.begin() + i, framed.begin() + i + 64);
  }
};

class hid_transport : public ::testing::Test
{
protected:
  void SetUp() override
  {
    scripted_hid::install();
    io.connect(hw::io::hid_conn_params{0x2c97, 0x0001, 0, 0xffa0}.vid, 0x0001, 0, 0xffa0);
  }
  void TearDown() override
  {
    io.disconnect();
    hw::io::restore_library_hid_functions();
  }
  int exchange(const bytes& cmd, bytes& reply, bool user_input = false)
  {
    reply.assign(262, 0);
    bytes c = cmd;
    const int n = io.exchange(c.data(), static_cast<unsigned int>(c.size()), reply.data(), 262, user_input);
    reply.resize(n);
    return n;
  }
  hw::io::device_io_hid io = ledger_transport();
};

TEST_F(hid_transport, five_byte_apdu_is_one_report_written_as_65_bytes)
{
  const bytes cmd = {0x04, 0x20, 0x01, 0x00, 0x01};
  scripted_hid::queue(frame({0x90, 0x00}));
  bytes reply;
  EXPECT_EQ(exchange(cmd, reply), 2);
  EXPECT_EQ(reply, (bytes{0x90, 0x00}));
  ASSERT_EQ(scripted_hid::writes.size(), 1u);
  bytes expected = {0x00, 0x01, 0x01, 0x05, 0x00, 0x00, 0x00, 0x05, 0x04, 0x20, 0x01, 0x00, 0x01};
  expected.resize(65, 0);
  EXPECT_EQ(scripted_hid::writes[0], expected);
}

TEST_F(hid_transport, framing_sizes)
{
  struct row
  {
    std::size_t apdu;
    std::size_t framed;
  };
  for (const row& r : {row{57, 64}, row{58, 128}, row{116, 128}, row{117, 192}, row{352, 384}}) {
    SCOPED_TRACE(r.apdu);
    unsigned char out[400];
    const bytes a = apdu_of(r.apdu);
    EXPECT_EQ(io.wrapCommand(a.data(), a.size(), out, sizeof(out)), r.framed);
  }
  // 58 bytes: the second report carries the last byte and 58 zeros.
  unsigned char out[400];
  const bytes a = apdu_of(58);
  io.wrapCommand(a.data(), a.size(), out, sizeof(out));
  const bytes second(out + 64, out + 128);
  bytes expected = {0x01, 0x01, 0x05, 0x00, 0x01, a[57]};
  expected.resize(64, 0);
  EXPECT_EQ(second, expected);
  EXPECT_EQ(out[5], 0x00);
  EXPECT_EQ(out[6], 58);
}

TEST_F(hid_transport, framing_refuses_what_the_staging_buffer_cannot_hold)
{
  unsigned char out[400];
  for (std::size_t n = 353; n <= 363; ++n) {
    const bytes a = apdu_of(n);
    EXPECT_EQ(error_of([&] { io.wrapCommand(a.data(), a.size(), out, sizeof(out)); }), "out_len too short: 0") << n;
  }
  for (std::size_t n : {364, 400, 1000}) {
    const bytes a = apdu_of(n);
    EXPECT_EQ(error_of([&] { io.wrapCommand(a.data(), a.size(), out, sizeof(out)); }), "out_len too short: 11") << n;
  }
  hw::io::device_io_hid tiny(0x0101, 0x05, 2, 2000);
  const bytes a = apdu_of(5);
  EXPECT_EQ(error_of([&] { tiny.wrapCommand(a.data(), a.size(), out, sizeof(out)); }), "Invalid Packet size: 2");
}

TEST_F(hid_transport, a_352_byte_command_goes_out_in_six_reports)
{
  scripted_hid::queue(frame({0x90, 0x00}));
  bytes reply;
  exchange(apdu_of(352), reply);
  ASSERT_EQ(scripted_hid::writes.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(scripted_hid::writes[i].size(), 65u);
    EXPECT_EQ(scripted_hid::writes[i][0], 0x00);
    EXPECT_EQ(scripted_hid::writes[i][5], i);
  }
}

TEST_F(hid_transport, replies_reassemble_across_reports)
{
  for (std::size_t n : {2, 57, 58, 116, 117, 262}) {
    SCOPED_TRACE(n);
    scripted_hid::reads.clear();
    const bytes data = apdu_of(n);
    scripted_hid::queue(frame(data));
    bytes reply;
    EXPECT_EQ(exchange({0x04, 0x02, 0, 0, 0}, reply), static_cast<int>(n));
    EXPECT_EQ(reply, data);
    EXPECT_TRUE(scripted_hid::reads.empty());
  }
}

TEST_F(hid_transport, reply_faults_and_their_texts)
{
  struct row
  {
    const char* name;
    bytes framed;
    const char* text;
  };
  const bytes long_reply = frame(apdu_of(100));
  const row rows[] = {
      {"too long", frame(apdu_of(263)), "Out Buffer too short"},
      {"other channel", frame(apdu_of(10), 0x0202), "Wrong Channel"},
      {"other tag", frame(apdu_of(10), 0x0101, 0x06), "Wrong TAG"},
      {"first sequence", frame(apdu_of(10), 0x0101, 0x05, -1, 0), "Wrong sequence_idx"},
      {"second sequence 2", frame(apdu_of(100), 0x0101, 0x05, -1, 1), "Wrong sequence_idx"},
      {"announced 0", frame(apdu_of(10), 0x0101, 0x05, 0), "Device announced an empty reply"},
      {"missing report", bytes(long_reply.begin(), long_reply.begin() + 64),
       "Device did not answer in time"},
      {"silent", bytes(), "Device did not answer in time"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    scripted_hid::reads.clear();
    scripted_hid::queue(r.framed);
    bytes reply;
    EXPECT_EQ(error_of([&] { exchange({0x04, 0x02, 0, 0, 0}, reply); }), r.text);
    EXPECT_TRUE(io.connected());
  }
}

TEST_F(hid_transport, hidapi_failures_carry_the_library_text)
{
  bytes reply;
  scripted_hid::read_result_override = -1;
  EXPECT_EQ(error_of([&] { exchange({0x04, 0x02, 0, 0, 0}, reply); }),
            "Unable to read hidapi response. Error -1: scripted");
  scripted_hid::read_result_override = 1;
  hw::io::hid_functions t = hw::io::installed_hid_functions();
  t.write = [](hid_device*, const unsigned char*, std::size_t) { return -3; };
  hw::io::install_hid_functions(t);
  EXPECT_EQ(error_of([&] { exchange({0x04, 0x02, 0, 0, 0}, reply); }),
            "Unable to send hidapi command. Error -3: scripted");
}

TEST_F(hid_transport, error_texts_of_a_handle)
{
  EXPECT_EQ(hw::io::safe_hid_error(nullptr), "NULL device");
  hid_device* h = reinterpret_cast<hid_device*>(&scripted_hid::handle_tag);
  scripted_hid::error_text = nullptr;
  EXPECT_EQ(hw::io::safe_hid_error(h), "Unknown error");
  const char* old = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = old ? old : "C";
  std::setlocale(LC_CTYPE, "C");
  scripted_hid::error_text = L"caf\u00e9";
  EXPECT_EQ(hw::io::safe_hid_error(h), "Failed to convert wide char error");
  scripted_hid::error_text = L"plain words";
  EXPECT_EQ(hw::io::safe_hid_error(h), "plain words");
  std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(hid_transport_connect, exchange_before_connect_and_double_disconnect)
{
  hw::io::device_io_hid io = ledger_transport();
  bytes cmd = {0x04, 0x02, 0, 0, 0};
  unsigned char reply[262];
  EXPECT_EQ(error_of([&] { io.exchange(cmd.data(), 5, reply, 262, false); }), "No device opened");
  io.disconnect();
  io.disconnect();
  io.release();
  EXPECT_FALSE(io.connected());
}

std::vector<hw::io::hid_conn_params> ledger_identities()
{
  std::vector<hw::io::hid_conn_params> out;
  for (unsigned int pid : {0x0001u, 0x0004u, 0x0005u, 0x0006u, 0x0007u, 0x0008u})
    out.push_back({0x2c97, pid, 0, 0xffa0});
  return out;
}

TEST(hid_transport_connect, device_selection_over_the_simulator)
{
  ledger_sim::simulator sim;
  sim.attach();
  hw::io::device_io_hid io = ledger_transport();
  {
    log_capture cap("device.io:DEBUG");
    sim.set_interfaces({{0x2c97, 0x0001, 1, 0x0001, "sim/a"}, {0x2c97, 0x0001, 0, 0x0001, "sim/b"},
                        {0x2c97, 0x0001, 2, 0xffa0, "sim/c"}});
    io.connect(ledger_identities());
    EXPECT_TRUE(io.connected());
    EXPECT_TRUE(cap.has("device.io|DEBUG|Looking for HID Device with interface_number 0 or usage_page 65440"));
    EXPECT_TRUE(cap.has("SKIPPED  HID Device path sim/a interface_number 1 usage_page 1"));
    EXPECT_TRUE(cap.has("SELECTED HID Device path sim/b interface_number 0 usage_page 1"));
    EXPECT_TRUE(cap.has("SKIPPED  HID Device path sim/c interface_number 2 usage_page 65440"));
    io.disconnect();
  }
  {
    // A device with the first identity's ids but neither interface 0 nor the usage page.
    sim.set_interfaces({{0x2c97, 0x0001, 1, 0x0001, "sim/a"}, {0x2c97, 0x0004, 0, 0xffa0, "sim/d"}});
    EXPECT_EQ(error_of([&] { io.connect(ledger_identities()); }), "Unable to open device 1:11415");
    EXPECT_FALSE(io.connected());
  }
  {
    log_capture cap("device.io:DEBUG");
    sim.set_interfaces({{0x2c97, 0x0007, 0, 0xffa0, "sim/7"}});
    io.connect(ledger_identities());
    EXPECT_TRUE(io.connected());
    EXPECT_TRUE(cap.has("Unable to enumerate device 1:11415: NULL device"));
    io.disconnect();
    sim.set_interfaces({});
    EXPECT_EQ(error_of([&] { io.connect(ledger_identities()); }), "No device found");
    hw::io::hid_conn_params one{0x2c97, 0x0001, 0, 0xffa0};
    EXPECT_EQ(error_of([&] { io.connect(&one); }), "No device found");
    EXPECT_FALSE(io.connected());
  }
}

TEST(hid_transport_connect, real_library_finds_no_device_here)
{
  hw::io::restore_library_hid_functions();
  hw::io::device_io_hid io = ledger_transport();
  io.init();
  EXPECT_EQ(error_of([&] { io.connect(ledger_identities()); }), "No device found");
  EXPECT_FALSE(io.connected());
}

// The framing of an independent implementation (npm @ledgerhq/devices' hid-framing).
std::map<std::string, bytes> framing_oracle(const std::string& sizes)
{
  const char* modules = std::getenv("TAVREL_NODE_MODULES");
  if (!modules || !*modules)
    throw std::runtime_error("TAVREL_NODE_MODULES is not set (run through ctest)");
  const std::string cmd = std::string("TAVREL_NODE_MODULES='") + modules + "' node '" + test_paths::source("/tests/device/hid_framing_oracle.js' ") + sizes;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p)
    throw std::runtime_error("cannot start node");
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0)
    out.append(buf, n);
  if (::pclose(p) != 0)
    throw std::runtime_error("framing oracle failed: " + out);
  std::map<std::string, bytes> result;
  std::istringstream lines(out);
  std::string kind, size, hex;
  while (lines >> kind >> size >> hex) {
    bytes b;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      b.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    result[kind + " " + size] = b;
  }
  return result;
}

TEST_F(hid_transport, writes_and_reassembly_agree_with_an_independent_framing)
{
  const auto oracle = framing_oracle("5 57 58 260 352");
  for (std::size_t n : {5, 57, 58, 260, 352}) {
    SCOPED_TRACE(n);
    const bytes& blocks = oracle.at("blocks " + std::to_string(n));
    ASSERT_EQ(blocks.size() % 64, 0u);
    // What the transport writes: each oracle block behind the report number.
    scripted_hid::writes.clear();
    scripted_hid::reads.clear();
    scripted_hid::queue(frame({0x90, 0x00}));
    bytes reply;
    exchange(apdu_of(n), reply);
    ASSERT_EQ(scripted_hid::writes.size(), blocks.size() / 64);
    for (std::size_t i = 0; i < scripted_hid::writes.size(); ++i) {
      bytes expected = {0x00};
      expected.insert(expected.end(), blocks.begin() + 64 * i, blocks.begin() + 64 * (i + 1));
      EXPECT_EQ(scripted_hid::writes[i], expected) << "report " << i;
    }
    // The oracle's frames read back as a reply (within the driver's 262 bytes).
    EXPECT_EQ(oracle.at("reduced " + std::to_string(n)), apdu_of(n));
    if (n <= 262) {
      scripted_hid::reads.clear();
      scripted_hid::queue(blocks);
      EXPECT_EQ(exchange({0x04, 0x02, 0, 0, 0}, reply), static_cast<int>(n));
      EXPECT_EQ(reply, apdu_of(n));
    }
  }
}

} // namespace
