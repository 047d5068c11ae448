// Scope guards: a functor that runs exactly once when the last owner lets go,
// on a normal return, an early return or an exception. It never throws.
#pragma once

#include <utility>

#include <boost/shared_ptr.hpp>

namespace orvik {
namespace misc_utils {

struct call_befor_die_base
{
  virtual ~call_befor_die_base() = default;
};

template <class t_scope_leave_handler>
struct call_befor_die : public call_befor_die_base
{
  explicit call_befor_die(t_scope_leave_handler f) : m_func(std::move(f)) {}
  ~call_befor_die() override
  {
    try
    {
      m_func();
    }
    catch (...)
    {
    }
  }
  call_befor_die(const call_befor_die&) = delete;
  call_befor_die& operator=(const call_befor_die&) = delete;

  t_scope_leave_handler m_func;
};

template <class t_scope_leave_handler>
boost::shared_ptr<call_befor_die_base> create_scope_leave_handler(t_scope_leave_handler f)
{
  return boost::shared_ptr<call_befor_die_base>(new call_befor_die<t_scope_leave_handler>(std::move(f)));
}

} // namespace misc_utils
} // namespace orvik
