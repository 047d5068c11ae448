// Failures of the chain store. The class tells a caller what kind of failure it met
// (absence and duplicates apart from real errors); the text says which operation failed.
#pragma once

#include <exception>
#include <string>

namespace zazorededa {

class DB_EXCEPTION : public std::exception
{
public:
  explicit DB_EXCEPTION(const char* text) : m_text(text ? text : "") {}
  DB_EXCEPTION(const DB_EXCEPTION&) = default;
  ~DB_EXCEPTION() override = default;
  const char* what() const noexcept override { return m_text.c_str(); }

private:
  std::string m_text;
};

#define TAVREL_DB_EXCEPTION_CLASS(name)                        \
  class name : public DB_EXCEPTION                             \
  {                                                            \
  public:                                                      \
    explicit name(const char* text) : DB_EXCEPTION(text) {}    \
    ~name() override = default;                                \
  }

TAVREL_DB_EXCEPTION_CLASS(DB_ERROR);
TAVREL_DB_EXCEPTION_CLASS(DB_ERROR_TXN_START);
TAVREL_DB_EXCEPTION_CLASS(DB_OPEN_FAILURE);
TAVREL_DB_EXCEPTION_CLASS(BLOCK_DNE);
TAVREL_DB_EXCEPTION_CLASS(BLOCK_PARENT_DNE);
TAVREL_DB_EXCEPTION_CLASS(BLOCK_EXISTS);
TAVREL_DB_EXCEPTION_CLASS(TX_DNE);
TAVREL_DB_EXCEPTION_CLASS(TX_EXISTS);
TAVREL_DB_EXCEPTION_CLASS(OUTPUT_DNE);
TAVREL_DB_EXCEPTION_CLASS(KEY_IMAGE_EXISTS);

#undef TAVREL_DB_EXCEPTION_CLASS

} // namespace zazorededa
