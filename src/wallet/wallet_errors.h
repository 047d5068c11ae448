// The exceptions through which the wallet reports failures, and the one way to raise them.
//
// Two roots: wallet_error_base<std::logic_error> and wallet_error_base<std::runtime_error>;
// which side a class is on is part of its contract (a handler for std::runtime_error sees
// only the runtime side). Every object carries its throw location ("path:line") and a
// message for what(). to_string() is deliberately not virtual: it renders the text of the
// static type it is called through, naming the dynamic class by its type-info name.
//
// Raise only through WALLET_THROW_IF / WALLET_THROW: they log the failed condition in the
// site's category (WALLET_THROW_CATEGORY, "wallet.vivero2" unless the unit defines it before
// including this header), then throw_wallet_ex logs the exception's text and throws.
#pragma once

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>

#include "orvik/log.h"

namespace tools {
namespace error {

template <typename Base>
class wallet_error_base : public Base
{
public:
  const std::string& location() const { return m_location; }

  std::string to_string() const
  {
    std::ostringstream ss;
    ss << m_location << ':' << typeid(*this).name() << ": " << Base::what();
    return ss.str();
  }

protected:
  wallet_error_base(std::string&& location, const std::string& message)
    : Base(message), m_location(std::move(location))
  {
  }

private:
  std::string m_location;
};

typedef wallet_error_base<std::logic_error> wallet_logic_error;
typedef wallet_error_base<std::runtime_error> wallet_runtime_error;

// ---------------------------------------------------------------- runtime side

struct wallet_internal_error : public wallet_runtime_error
{
  explicit wallet_internal_error(std::string&& location, const std::string& message)
    : wallet_runtime_error(std::move(location), message)
  {
  }
};

// ---------------------------------------------------------------- daemon calls

// Base of the failed daemon calls; request is the call's name (or the fault's text).
struct wallet_rpc_error : public wallet_logic_error
{
  const std::string& request() const { return m_request; }

  std::string to_string() const
  {
    std::ostringstream ss;
    ss << wallet_logic_error::to_string() << ", request = " << m_request;
    return ss.str();
  }

protected:
  wallet_rpc_error(std::string&& location, const std::string& message, const std::string& request)
    : wallet_logic_error(std::move(location), message), m_request(request)
  {
  }

private:
  std::string m_request;
};

struct daemon_busy : public wallet_rpc_error
{
  explicit daemon_busy(std::string&& location, const std::string& request)
    : wallet_rpc_error(std::move(location), "daemon is busy", request)
  {
  }
};

struct no_connection_to_daemon : public wallet_rpc_error
{
  explicit no_connection_to_daemon(std::string&& location, const std::string& request)
    : wallet_rpc_error(std::move(location), "no connection to daemon", request)
  {
  }
};

struct payment_required : public wallet_rpc_error
{
  explicit payment_required(std::string&& location, const std::string& request)
    : wallet_rpc_error(std::move(location), "payment required", request)
  {
  }
};

// A reply whose status is neither success nor one of the statuses with a class of its own.
struct wallet_generic_rpc_error : public wallet_rpc_error
{
  explicit wallet_generic_rpc_error(std::string&& location, const std::string& request, const std::string& status)
    : wallet_rpc_error(std::move(location), "error in " + request + " RPC: " + status, request), m_status(status)
  {
  }
  const std::string& status() const { return m_status; }

private:
  std::string m_status;
};

// A JSON-RPC error member; status holds the text that goes with the code.
struct wallet_coded_rpc_error : public wallet_rpc_error
{
  explicit wallet_coded_rpc_error(std::string&& location, const std::string& request, int code,
                                  const std::string& status)
    : wallet_rpc_error(std::move(location), "error " + std::to_string(code) + " in " + request + " RPC: " + status,
                       request),
      m_code(code), m_status(status)
  {
  }
  int code() const { return m_code; }
  const std::string& status() const { return m_status; }

private:
  int m_code;
  std::string m_status;
};

// ---------------------------------------------------------------- raising

// Builds E from the location and the arguments (always), logs E's own text as a
// warning in "net.http" when that passes the filter, and throws E.
template <typename E, typename... Args>
[[noreturn]] void throw_wallet_ex(std::string&& location, const Args&... args)
{
  E e(std::move(location), args...);
  if (::orvik::log::allowed(::orvik::log::level_warning, "net.http"))
  {
    std::ostringstream ss;
    ss << e.E::to_string();
    ::orvik::log::write(::orvik::log::level_warning, "net.http", __FILE__, __LINE__, __PRETTY_FUNCTION__, ss.str());
  }
  throw std::move(e);
}

} // namespace error

// Raises the exception that a failed daemon answer stands for, in a fixed order: a
// JSON-RPC error code, a failed transport, an empty status, "BUSY", "PAYMENT REQUIRED".
// Returns for any other answer; the caller then tests the status against "OK" itself.
void throw_on_rpc_response_error(bool r, std::int64_t error_code, const std::string& status, const char* method);

// The same for a JSON-RPC error record (anything with a signed integer member code).
template <typename error_record,
          typename = decltype(static_cast<std::int64_t>(std::declval<const error_record&>().code))>
void throw_on_rpc_response_error(bool r, const error_record& error, const std::string& status, const char* method)
{
  throw_on_rpc_response_error(r, static_cast<std::int64_t>(error.code), status, method);
}

} // namespace tools

#ifndef WALLET_THROW_CATEGORY
#define WALLET_THROW_CATEGORY "wallet.vivero2"
#endif

#define WALLET_THROW_LINE_TEXT_(line) #line
#define WALLET_THROW_LINE_TEXT(line) WALLET_THROW_LINE_TEXT_(line)

#define WALLET_THROW_AT_SITE_(record_text, err_type, ...)                                                   \
  do                                                                                                         \
  {                                                                                                          \
    if (::orvik::log::allowed(::orvik::log::level_error, WALLET_THROW_CATEGORY))                             \
      ::orvik::log::write(::orvik::log::level_error, WALLET_THROW_CATEGORY, __FILE__, __LINE__,               \
                          __PRETTY_FUNCTION__, std::string(record_text));                                    \
    ::tools::error::throw_wallet_ex<err_type>(std::string(__FILE__ ":" WALLET_THROW_LINE_TEXT(__LINE__)),    \
                                              ##__VA_ARGS__);                                                \
  } while (0)

// Evaluates cond once; when true, logs it and the class as written, then raises the class.
#define WALLET_THROW_IF(cond, err_type, ...)                                                                \
  do                                                                                                         \
  {                                                                                                          \
    if (cond)                                                                                                \
      WALLET_THROW_AT_SITE_(#cond ". THROW EXCEPTION: " #err_type, err_type, ##__VA_ARGS__);                \
  } while (0)

#define WALLET_THROW(err_type, ...) WALLET_THROW_AT_SITE_("THROW EXCEPTION: " #err_type, err_type, ##__VA_ARGS__)
