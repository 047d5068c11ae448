# Proof-of-work hash of a hashing blob under a known seed.
target_sources(zazorededa_basic PRIVATE ${CMAKE_CURRENT_LIST_DIR}/pow_hash.cpp)
