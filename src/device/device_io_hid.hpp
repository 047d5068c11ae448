// Byte transport to a hardware key device over USB HID: finds and opens the device
// among the interfaces hidapi enumerates, frames each command into 64-byte reports
// carrying a channel, a tag and a sequence index, and reassembles the reply.
//
// Every hidapi call goes through one table of function pointers that defaults to the
// library; a device simulator installs its own table below this class, so selection,
// framing and reassembly are always this code's.
#pragma once

#include <hidapi.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hw {
namespace io {

// The hidapi entry points the transport uses.
struct hid_functions
{
  int (*init)();
  hid_device_info* (*enumerate)(unsigned short vendor_id, unsigned short product_id);
  void (*free_enumeration)(hid_device_info* list);
  hid_device* (*open_path)(const char* path);
  void (*close)(hid_device* handle);
  int (*write)(hid_device* handle, const unsigned char* data, std::size_t length);
  int (*read)(hid_device* handle, unsigned char* data, std::size_t length);
  int (*read_timeout)(hid_device* handle, unsigned char* data, std::size_t length, int milliseconds);
  const wchar_t* (*error)(hid_device* handle);
};

// The real library's table.
const hid_functions& library_hid_functions();
// Process-wide; install before any transport is used and never while one exchanges.
void install_hid_functions(const hid_functions& table);
void restore_library_hid_functions();
const hid_functions& installed_hid_functions();

// The library's text for the handle's last error; safe for a null handle.
std::string safe_hid_error(hid_device* handle);

class device_io
{
public:
  virtual void init() = 0;
  virtual void release() = 0;
  virtual void connect(void* params) = 0;
  virtual void disconnect() = 0;
  virtual bool connected() const = 0;
  virtual int exchange(unsigned char* command, unsigned int cmd_len, unsigned char* response,
                       unsigned int max_resp_len, bool user_input) = 0;

protected:
  ~device_io() = default;
};

// One acceptable device identity.
struct hid_conn_params
{
  unsigned int vid;
  unsigned int pid;
  int interface_number;
  unsigned short usage_page;
};

// A timed read that gets nothing within `timeout` ms.
extern const char* const DEVICE_TIMEOUT_MESSAGE;

class device_io_hid : device_io
{
public:
  device_io_hid(unsigned short channel, unsigned char tag, unsigned int packet_size, unsigned int timeout);
  device_io_hid();
  // The handle is not closed here: the owner disconnects first.
  ~device_io_hid() = default;

  void init() override;
  void release() override;
  void connect(void* params) override;
  void disconnect() override;
  bool connected() const override;
  // Returns the reply length placed in response. With user_input the first reply
  // report is awaited without a time limit.
  int exchange(unsigned char* command, unsigned int cmd_len, unsigned char* response, unsigned int max_resp_len,
               bool user_input) override;

  // Null when hidapi enumerates nothing with these ids; throws when interfaces are
  // enumerated but none is selected or opens.
  hid_device* connect(unsigned int vid, unsigned int pid, std::optional<int> interface_number,
                      std::optional<unsigned short> usage_page);
  void connect(const std::vector<hid_conn_params>& known_devices);

  hid_device_info* find_device(hid_device_info* devices_list, std::optional<int> interface_number,
                               std::optional<unsigned short> usage_page);
  // Frames command into out; returns the bytes written, a multiple of packet_size.
  unsigned int wrapCommand(const unsigned char* command, std::size_t command_len, unsigned char* out,
                           std::size_t out_len);
  // The reply length once the reports in data hold it all, 0 while more are needed.
  unsigned int unwrapReponse(const unsigned char* data, std::size_t data_len, unsigned char* out,
                             std::size_t out_len);
  void io_hid_log(int read, unsigned char* buffer, int length);

private:
  unsigned short channel;
  unsigned char tag;
  unsigned int packet_size;
  unsigned int timeout;
  hid_device* usb_device;
  bool hid_verbose;
};

} // namespace io
} // namespace hw
