// Reply reports from a USB HID device: any bytes must reassemble into at most the
// caller's buffer or be refused, without a crash and without endless reads.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "device/device_io_hid.hpp"

namespace {

const std::uint8_t* g_data;
std::size_t g_size;
std::size_t g_pos;
int g_handle;
char g_path[] = "fuzz/0";
hid_device_info g_entry{};

int fuzz_init() { return 0; }
hid_device_info* fuzz_enumerate(unsigned short, unsigned short)
{
  g_entry.path = g_path;
  g_entry.next = nullptr;
  return &g_entry;
}
void fuzz_free(hid_device_info*) {}
hid_device* fuzz_open(const char*) { return reinterpret_cast<hid_device*>(&g_handle); }
void fuzz_close(hid_device*) {}
int fuzz_write(hid_device*, const unsigned char*, std::size_t n) { return static_cast<int>(n); }
int fuzz_read_timeout(hid_device*, unsigned char* out, std::size_t n, int)
{
  if (g_pos >= g_size)
    return 0;
  const std::size_t chunk = std::min<std::size_t>(n, g_size - g_pos);
  std::memcpy(out, g_data + g_pos, chunk);
  g_pos += chunk;
  return static_cast<int>(chunk);
}
int fuzz_read(hid_device* h, unsigned char* out, std::size_t n) { return fuzz_read_timeout(h, out, n, -1); }
const wchar_t* fuzz_error(hid_device*) { return L"fuzz"; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  hw::io::install_hid_functions({&fuzz_init, &fuzz_enumerate, &fuzz_free, &fuzz_open, &fuzz_close, &fuzz_write,
                                 &fuzz_read, &fuzz_read_timeout, &fuzz_error});
  hw::io::device_io_hid io(0x0101, 0x05, 64, 0);

  // The reassembly alone, over every report count a caller may pass.
  unsigned char out[262];
  for (std::size_t len = 0; len <= size && len <= 400; len += 64) {
    try {
      if (io.unwrapReponse(data, len, out, sizeof(out)) > sizeof(out))
        __builtin_trap();
    } catch (const std::runtime_error&) {
    }
  }

  // A whole exchange whose reply reports are the input.
  g_data = data;
  g_size = size;
  g_pos = 0;
  unsigned char command[5] = {0x04, 0x02, 0x00, 0x00, 0x00};
  try {
    io.connect(0x2c97, 0x0001, 0, 0xffa0);
    if (io.exchange(command, sizeof(command), out, sizeof(out), false) > static_cast<int>(sizeof(out)))
      __builtin_trap();
  } catch (const std::runtime_error&) {
  }
  io.disconnect();
  return 0;
}
