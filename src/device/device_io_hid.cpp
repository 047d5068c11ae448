#include "device/device_io_hid.hpp"

#include <climits>
#include <cstring>
#include <cwchar>
#include <stdexcept>

#include "device/log.hpp"
#include "orvik/log.h"

namespace hw {
namespace io {

namespace {

const char* const LOG_CAT = "device.io";

// Six 64-byte reports: a command of up to 352 bytes, or a reply of as much.
constexpr std::size_t STAGING_BYTES = 400;
constexpr std::size_t REPORT_BYTES = 64;

[[noreturn]] void io_fail(const std::string& text)
{
  LOG_ERROR_CAT(LOG_CAT, text);
  throw std::runtime_error(text);
}

const hid_functions LIBRARY_TABLE = {
    &::hid_init,       &::hid_enumerate, &::hid_free_enumeration, &::hid_open_path, &::hid_close,
    &::hid_write,      &::hid_read,      &::hid_read_timeout,     &::hid_error,
};

hid_functions g_installed = LIBRARY_TABLE;

unsigned int be16(const unsigned char* p) { return (static_cast<unsigned int>(p[0]) << 8) | p[1]; }

} // namespace

const char* const DEVICE_TIMEOUT_MESSAGE = "Device did not answer in time";

const hid_functions& library_hid_functions() { return LIBRARY_TABLE; }
void install_hid_functions(const hid_functions& table) { g_installed = table; }
void restore_library_hid_functions() { g_installed = LIBRARY_TABLE; }
const hid_functions& installed_hid_functions() { return g_installed; }

std::string safe_hid_error(hid_device* handle)
{
  if (!handle)
    return "NULL device";
  const wchar_t* werr = g_installed.error(handle);
  if (!werr)
    return "Unknown error";
  std::mbstate_t state{};
  const wchar_t* src = werr;
  const std::size_t n = std::wcsrtombs(nullptr, &src, 0, &state);
  if (n == static_cast<std::size_t>(-1))
    return "Failed to convert wide char error";
  std::string out(n, '\0');
  src = werr;
  state = std::mbstate_t{};
  std::wcsrtombs(&out[0], &src, n, &state);
  return out;
}

device_io_hid::device_io_hid(unsigned short c, unsigned char t, unsigned int ps, unsigned int to)
    : channel(c), tag(t), packet_size(ps), timeout(to), usb_device(nullptr), hid_verbose(false)
{
}

device_io_hid::device_io_hid() : device_io_hid(0x0001, 0x01, 64, 120000) {}

void device_io_hid::io_hid_log(int read, unsigned char* buffer, int length)
{
  if (!hid_verbose)
    return;
  char text[1024];
  hw::buffer_to_str(text, sizeof(text), reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
  LOG_DEBUG_CAT(LOG_CAT, "HID " << (read ? "<" : ">") << " : " << text);
}

void device_io_hid::init()
{
  const int r = g_installed.init();
  if (r < 0)
    io_fail("Unable to init hidapi library. Error " + std::to_string(r) + ": " + safe_hid_error(usb_device));
}

void device_io_hid::release() {}

void device_io_hid::connect(void* params)
{
  const hid_conn_params* p = static_cast<const hid_conn_params*>(params);
  if (!connect(p->vid, p->pid, p->interface_number, p->usage_page))
    io_fail("No device found");
}

void device_io_hid::connect(const std::vector<hid_conn_params>& known_devices)
{
  for (const hid_conn_params& p : known_devices) {
    if (connect(p.vid, p.pid, p.interface_number, p.usage_page))
      return;
  }
  io_fail("No device found");
}

hid_device_info* device_io_hid::find_device(hid_device_info* devices_list, std::optional<int> interface_number,
                                            std::optional<unsigned short> usage_page)
{
  LOG_DEBUG_CAT(LOG_CAT, "Looking for " << ((!interface_number && !usage_page) ? "any HID Device" : "HID Device with")
                                         << (interface_number ? " interface_number " + std::to_string(*interface_number)
                                                              : std::string())
                                         << ((interface_number && usage_page) ? " or" : "")
                                         << (usage_page ? " usage_page " + std::to_string(*usage_page)
                                                        : std::string()));
  if (!devices_list)
    return nullptr;
  hid_device_info* result = nullptr;
  for (hid_device_info* d = devices_list; d; d = d->next) {
    bool match;
    if (!interface_number && !usage_page)
      match = true;
    else if (interface_number && !usage_page)
      match = d->interface_number == *interface_number;
    else if (!interface_number)
      match = d->usage_page == *usage_page;
    else
      match = d->interface_number == *interface_number || d->usage_page == *usage_page;
    if (match && !result)
      result = d;
    LOG_DEBUG_CAT(LOG_CAT, (d == result ? "SELECTED" : "SKIPPED ")
                               << " HID Device" << " path " << (d->path ? d->path : "NULL path")
                               << " interface_number " << d->interface_number << " usage_page "
                               << d->usage_page);
  }
  return result;
}

hid_device* device_io_hid::connect(unsigned int vid, unsigned int pid, std::optional<int> interface_number,
                                   std::optional<unsigned short> usage_page)
{
  disconnect();
  hid_device_info* list =
      g_installed.enumerate(static_cast<unsigned short>(vid & 0xffff), static_cast<unsigned short>(pid & 0xffff));
  if (!list) {
    LOG_DEBUG_CAT(LOG_CAT, "Unable to enumerate device " << pid << ":" << vid << ": " << safe_hid_error(usb_device));
    return nullptr;
  }
  hid_device* handle = nullptr;
  hid_device_info* entry = find_device(list, interface_number, usage_page);
  if (entry)
    handle = g_installed.open_path(entry->path);
  g_installed.free_enumeration(list);
  if (!handle)
    io_fail("Unable to open device " + std::to_string(pid) + ":" + std::to_string(vid));
  usb_device = handle;
  return handle;
}

void device_io_hid::disconnect()
{
  if (usb_device) {
    g_installed.close(usb_device);
    usb_device = nullptr;
  }
}

bool device_io_hid::connected() const { return usb_device != nullptr; }

unsigned int device_io_hid::wrapCommand(const unsigned char* command, std::size_t command_len, unsigned char* out,
                                        std::size_t out_len)
{
  if (packet_size <= 2)
    io_fail("Invalid Packet size: " + std::to_string(packet_size));
  if (out_len < 7)
    io_fail("out_len too short: " + std::to_string(out_len));
  std::size_t total = 0;
  out[total++] = static_cast<unsigned char>(channel >> 8);
  out[total++] = static_cast<unsigned char>(channel);
  out[total++] = tag;
  out[total++] = 0;
  out[total++] = 0;
  out[total++] = static_cast<unsigned char>(command_len >> 8);
  out[total++] = static_cast<unsigned char>(command_len);
  std::size_t remaining = out_len - 7;

  std::size_t chunk = std::min<std::size_t>(command_len, packet_size - 7);
  if (chunk > remaining)
    io_fail("out_len too short: " + std::to_string(remaining));
  std::memcpy(out + total, command, chunk);
  total += chunk;
  remaining -= chunk;
  std::size_t done = chunk;

  unsigned int sequence_idx = 1;
  while (done < command_len) {
    if (remaining < 5)
      io_fail("out_len too short: " + std::to_string(remaining));
    out[total++] = static_cast<unsigned char>(channel >> 8);
    out[total++] = static_cast<unsigned char>(channel);
    out[total++] = tag;
    out[total++] = static_cast<unsigned char>(sequence_idx >> 8);
    out[total++] = static_cast<unsigned char>(sequence_idx);
    remaining -= 5;
    chunk = std::min<std::size_t>(packet_size - 5, command_len - done);
    if (chunk > remaining)
      io_fail("out_len too short: " + std::to_string(remaining));
    std::memcpy(out + total, command + done, chunk);
    total += chunk;
    remaining -= chunk;
    done += chunk;
    ++sequence_idx;
  }

  while (total % packet_size != 0) {
    if (remaining == 0)
      io_fail("out_len too short: 0");
    out[total++] = 0;
    --remaining;
  }
  return static_cast<unsigned int>(total);
}

unsigned int device_io_hid::unwrapReponse(const unsigned char* data, std::size_t data_len, unsigned char* out,
                                          std::size_t out_len)
{
  if (!data || data_len < 12)
    return 0;
  if (be16(data) != channel)
    io_fail("Wrong Channel");
  if (data[2] != tag)
    io_fail("Wrong TAG");
  if (be16(data + 3) != 0)
    io_fail("Wrong sequence_idx");
  const std::size_t length = be16(data + 5);
  if (length > out_len)
    io_fail("Out Buffer too short");
  // Nothing would ever complete such a reply; waiting for more reports cannot help.
  if (length == 0)
    io_fail("Device announced an empty reply");
  if (length + 7 > data_len)
    return 0;

  std::size_t offset = 7;
  std::size_t chunk = std::min<std::size_t>(length, packet_size - 7);
  std::memcpy(out, data + offset, chunk);
  offset += chunk;
  std::size_t done = chunk;
  if (length <= packet_size - 7)
    return static_cast<unsigned int>(length);
  if (offset == data_len)
    return 0;

  unsigned int sequence_idx = 1;
  while (offset < data_len) {
    if (data_len - offset < 5)
      return 0;
    if (be16(data + offset) != channel)
      io_fail("Wrong Channel");
    if (data[offset + 2] != tag)
      io_fail("Wrong TAG");
    if (be16(data + offset + 3) != sequence_idx)
      io_fail("Wrong sequence_idx");
    offset += 5;
    chunk = std::min<std::size_t>(packet_size - 5, length - done);
    if (data_len - offset < chunk)
      return 0;
    std::memcpy(out + done, data + offset, chunk);
    offset += chunk;
    done += chunk;
    if (done == length)
      return static_cast<unsigned int>(length);
    ++sequence_idx;
  }
  return 0;
}

int device_io_hid::exchange(unsigned char* command, unsigned int cmd_len, unsigned char* response,
                            unsigned int max_resp_len, bool user_input)
{
  if (!usb_device)
    io_fail("No device opened");

  unsigned char staging[STAGING_BYTES];
  unsigned char report[REPORT_BYTES + 1];
  std::memset(staging, 0, sizeof(staging));
  const unsigned int framed = wrapCommand(command, cmd_len, staging, sizeof(staging));

  for (unsigned int sent = 0; sent < framed;) {
    const unsigned int block = std::min<unsigned int>(REPORT_BYTES, framed - sent);
    std::memset(report, 0, sizeof(report));
    std::memcpy(report + 1, staging + sent, block);
    io_hid_log(0, report, static_cast<int>(block + 1));
    const int r = g_installed.write(usb_device, report, block + 1);
    if (r < 0)
      io_fail("Unable to send hidapi command. Error " + std::to_string(r) + ": " + safe_hid_error(usb_device));
    sent += block;
  }

  std::memset(staging, 0, sizeof(staging));
  int r = user_input ? g_installed.read(usb_device, staging, REPORT_BYTES)
                     : g_installed.read_timeout(usb_device, staging, REPORT_BYTES, static_cast<int>(timeout));
  if (r < 0)
    io_fail("Unable to read hidapi response. Error " + std::to_string(r) + ": " + safe_hid_error(usb_device));
  // An empty slot would otherwise be taken for a report of channel 0.
  if (r == 0)
    io_fail(DEVICE_TIMEOUT_MESSAGE);
  io_hid_log(1, staging, r);
  std::size_t have = REPORT_BYTES;

  unsigned int length;
  while ((length = unwrapReponse(staging, have, response, max_resp_len)) == 0) {
    if (have + REPORT_BYTES > sizeof(staging))
      io_fail("Out Buffer too short");
    r = g_installed.read_timeout(usb_device, staging + have, REPORT_BYTES, static_cast<int>(timeout));
    if (r < 0)
      io_fail("Unable to receive hidapi response. Error " + std::to_string(r) + ": " + safe_hid_error(usb_device));
    if (r == 0)
      io_fail(DEVICE_TIMEOUT_MESSAGE);
    io_hid_log(1, staging + have, r);
    have += REPORT_BYTES;
  }
  return static_cast<int>(length);
}

} // namespace io
} // namespace hw
