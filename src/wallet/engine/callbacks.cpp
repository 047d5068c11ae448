// The receiver of engine events, the device-event adapter and the key device lookup.
#include "wallet/engine/vivero2.h"

namespace tools
{
void wallet_device_callback::on_button_request(std::uint64_t code)
{
  if (m_engine)
    m_engine->on_device_button_request(code);
}

void wallet_device_callback::on_button_pressed()
{
  if (m_engine)
    m_engine->on_device_button_pressed();
}

std::optional<orvik::wipeable_string> wallet_device_callback::on_pin_request()
{
  if (!m_engine)
    return std::nullopt;
  auto pin = m_engine->on_device_pin_request();
  if (!pin)
    return std::nullopt;
  return std::move(*pin);
}

std::optional<orvik::wipeable_string> wallet_device_callback::on_passphrase_request(bool& on_device)
{
  if (!m_engine)
  {
    on_device = true;
    return std::nullopt;
  }
  auto passphrase = m_engine->on_device_passphrase_request(on_device);
  if (!passphrase)
    return std::nullopt;
  return std::move(*passphrase);
}

void wallet_device_callback::on_progress(const hw::device_progress& event)
{
  if (m_engine)
    m_engine->on_device_progress(event);
}

wallet_device_callback* vivero2::get_device_callback()
{
  if (!m_device_event_adapter)
    m_device_event_adapter.reset(new wallet_device_callback(this));
  return m_device_event_adapter.get();
}

hw::device& vivero2::lookup_device(const std::string& descriptor)
{
  if (!devices_registered)
  {
    devices_registered = true;
    register_devices();
  }
  return hw::get_device(descriptor);
}

void vivero2::register_devices()
{
  hw::trezor::register_all();
}

void vivero2::on_device_button_request(std::uint64_t code)
{
  if (m_event_receiver)
    m_event_receiver->on_device_button_request(code);
}

void vivero2::on_device_button_pressed()
{
  if (m_event_receiver)
    m_event_receiver->on_device_button_pressed();
}

boost::optional<orvik::wipeable_string> vivero2::on_device_pin_request()
{
  if (m_event_receiver)
    return m_event_receiver->on_device_pin_request();
  return boost::none;
}

boost::optional<orvik::wipeable_string> vivero2::on_device_passphrase_request(bool& on_device)
{
  if (m_event_receiver)
    return m_event_receiver->on_device_passphrase_request(on_device);
  on_device = true;
  return boost::none;
}

void vivero2::on_device_progress(const hw::device_progress& event)
{
  if (m_event_receiver)
    m_event_receiver->on_device_progress(event);
}
} // namespace tools
