// Overwrites every text of a storage tree in place, so the blocks the tree frees hold
// nothing of what it carried: key records and requests that name a view key.
#pragma once

#include <string>

#include "orvik/memwipe.h"
#include "orvik/storages/portable_storage_tree.h"

namespace orvik
{
namespace serialization
{
  inline void wipe_texts(section& s);

  inline void wipe_text(std::string& t)
  {
    if (!t.empty())
      memwipe(&t[0], t.size());
  }

  namespace wipe_detail
  {
    struct text_wiper
    {
      void operator()(std::string& t) const { wipe_text(t); }
      void operator()(section& s) const { wipe_texts(s); }
      void operator()(array_entry& a) const
      {
        visit_array([this](auto& typed) {
          for (auto& v : typed.m_values)
            (*this)(v);
        }, a);
      }
      template <typename T>
      void operator()(T&) const
      {}
    };
  } // namespace wipe_detail

  inline void wipe_texts(section& s)
  {
    for (auto& e : s.m_entry_map)
      visit_entry(wipe_detail::text_wiper{}, e.second);
  }
} // namespace serialization
} // namespace orvik
