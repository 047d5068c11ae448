#include "orvik/storages/portable_storage.h"

#include <ctime>
#include <typeinfo>

#include <boost/lexical_cast.hpp>

namespace orvik
{
namespace serialization
{
  namespace
  {
    thread_local const char* current_reading_category = nullptr;
  }

  const char* reading_log_category() noexcept
  {
    return reading_log_category_or("serialization");
  }

  const char* reading_log_category_or(const char* fallback) noexcept
  {
    return current_reading_category ? current_reading_category : fallback;
  }

  reading_category_scope::reading_category_scope(const char* category) noexcept
    : m_previous(current_reading_category)
  {
    if (category)
      current_reading_category = category;
  }

  reading_category_scope::~reading_category_scope()
  {
    current_reading_category = m_previous;
  }

  namespace detail
  {
    void conversion_failed(const std::string& message)
    {
      LOG_ERROR_CAT(reading_log_category(), message);
      throw std::runtime_error(message);
    }

    namespace
    {
      bool all_digits(const std::string& text)
      {
        for (const char c : text)
          if (c < '0' || c > '9')
            return false;
        return true;
      }

      // \d{4}-[01]\d-[0-3]\dT[0-2]\d:[0-5]\d:[0-5]\dZ, ASCII digits only.
      bool is_timestamp(const std::string& t)
      {
        static const char pattern[] = "dddd-1d-3dT2d:5d:5dZ";
        if (t.size() != sizeof(pattern) - 1)
          return false;
        for (std::size_t i = 0; i < t.size(); ++i)
        {
          const char p = pattern[i];
          const char c = t[i];
          if (p == 'd')
          {
            if (c < '0' || c > '9')
              return false;
          }
          else if (p >= '1' && p <= '5')
          {
            if (c < '0' || c > p)
              return false;
          }
          else if (c != p)
            return false;
        }
        return true;
      }
    } // namespace
  } // namespace detail

  void convert_to_integral<std::string, std::uint64_t, false>::convert(const std::string& from, std::uint64_t& to)
  {
    LOG_TRACE_CAT(reading_log_category(), "Converting std::string to uint64_t. Source: " << from);
    if (detail::all_digits(from))
    {
      to = boost::lexical_cast<std::uint64_t>(from);
      return;
    }
    if (detail::is_timestamp(from))
    {
      std::tm tm{};
      const char* const end = strptime(from.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
      // A date the calendar refuses (month 13, day 00, hour 24) is a refusal,
      // not a silent keep of the old value.
      if (end && *end == 'Z')
      {
        const std::time_t seconds = timegm(&tm);
        to = static_cast<std::uint64_t>(static_cast<std::int64_t>(seconds));
        return;
      }
    }
    convert_to_integral<std::string, std::uint64_t, false>::refuse();
  }

  storage_entry* portable_storage::find_storage_entry(const std::string& name, hsection parent)
  {
    if (!parent)
      return nullptr;
    const auto it = parent->m_entry_map.find(name);
    return it == parent->m_entry_map.end() ? nullptr : &it->second;
  }

  bool portable_storage::get_value(const std::string& name, storage_entry& out, hsection parent)
  {
    try
    {
      storage_entry* const entry = find_storage_entry(name, resolve(parent));
      if (!entry)
        return false;
      out = *entry;
      return true;
    }
    ORVIK_PS_CATCH("portable_storage::get_value", "serialization", false)
  }

  portable_storage::hsection portable_storage::open_section(const std::string& name, hsection parent, bool create)
  {
    try
    {
      section* const s = resolve(parent);
      storage_entry* const entry = find_storage_entry(name, s);
      if (!entry)
        return create ? insert_new_section(name, s) : nullptr;
      if (section* const child = std::get_if<section>(&entry->base()))
        return child;
      if (!create)
        return nullptr;
      return &entry->base().emplace<section>();
    }
    ORVIK_PS_CATCH("portable_storage::open_section", "serialization", nullptr)
  }

  portable_storage::hsection portable_storage::insert_new_section(const std::string& name, hsection parent)
  {
    try
    {
      if (!parent || name.empty())
        return nullptr;
      storage_entry* const entry = insert_new_entry_get_storage_entry(name, parent, section{});
      if (!entry)
        return nullptr;
      return &std::get<section>(entry->base());
    }
    ORVIK_PS_CATCH("portable_storage::insert_new_section", "serialization", nullptr)
  }

  portable_storage::harray portable_storage::get_first_section(const std::string& name, hsection& out,
                                                               hsection parent)
  {
    try
    {
      storage_entry* const entry = find_storage_entry(name, resolve(parent));
      if (!entry)
        return nullptr;
      array_entry* const a = std::get_if<array_entry>(&entry->base());
      if (!a)
        return nullptr;
      auto* const sections = std::get_if<array_entry_t<section>>(&a->base());
      if (!sections || sections->m_values.empty())
        return nullptr;
      sections->m_cursor = 0;
      out = &sections->m_values[sections->m_cursor++];
      return a;
    }
    ORVIK_PS_CATCH("portable_storage::get_first_section", "serialization", nullptr)
  }

  bool portable_storage::get_next_section(harray array, hsection& out)
  {
    try
    {
      if (!array)
        return false;
      auto* const sections = std::get_if<array_entry_t<section>>(&array->base());
      if (!sections)
        return false;
      if (sections->m_cursor >= sections->m_values.size())
      {
        out = nullptr;
        return false;
      }
      out = &sections->m_values[sections->m_cursor++];
      return true;
    }
    ORVIK_PS_CATCH("portable_storage::get_next_section", "serialization", false)
  }

  portable_storage::harray portable_storage::insert_first_section(const std::string& name, hsection& out,
                                                                  hsection parent)
  {
    try
    {
      section* const s = resolve(parent);
      storage_entry* entry = find_storage_entry(name, s);
      if (!entry)
      {
        entry = insert_new_entry_get_storage_entry(name, s, array_entry(std::in_place_type<array_entry_t<section>>));
        if (!entry)
          return nullptr;
      }
      array_entry* a = std::get_if<array_entry>(&entry->base());
      if (!a)
        a = &entry->base().emplace<array_entry>(std::in_place_type<array_entry_t<section>>);
      auto* sections = std::get_if<array_entry_t<section>>(&a->base());
      if (!sections)
        sections = &a->base().emplace<array_entry_t<section>>();
      sections->m_values.clear();
      sections->m_cursor = 0;
      sections->m_values.emplace_back();
      out = &sections->m_values.back();
      return a;
    }
    ORVIK_PS_CATCH("portable_storage::insert_first_section", "serialization", nullptr)
  }

  bool portable_storage::insert_next_section(harray array, hsection& out)
  {
    try
    {
      if (!array)
        return false;
      auto* const sections = std::get_if<array_entry_t<section>>(&array->base());
      if (!sections)
      {
        const char* const held = visit_array([](const auto& a) { return typeid(a).name(); }, *array);
        LOG_ERROR_CAT("serialization", "unexpected type(not 'section') in insert_next_section, type: " << held);
        return false;
      }
      sections->m_values.emplace_back();
      out = &sections->m_values.back();
      return true;
    }
    ORVIK_PS_CATCH("portable_storage::insert_next_section", "serialization", false)
  }
} // namespace serialization
} // namespace orvik
