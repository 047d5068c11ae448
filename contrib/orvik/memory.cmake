# Secret memory: wiping, page locking, wipeable strings, spans.
target_sources(orvik PRIVATE
  src/memwipe.cpp
  src/mlocker.cpp
  src/wipeable_string.cpp)
