# The readers of older wallet files, one target per Boost archive kind, seeded with the
# fixtures Boost's writers made.
foreach(_kind native portable)
  tavrel_add_fuzz(legacy_${_kind}_archive_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/legacy_archive_fuzz.cpp LIBS wallet
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/legacy_${_kind}_archive_corpus SECONDS 60)
  target_compile_definitions(legacy_${_kind}_archive_fuzz PRIVATE LEGACY_FUZZ_KIND=${_kind})
endforeach()
tavrel_add_fuzz(legacy_exchange_payload_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/legacy_exchange_payload_fuzz.cpp
  LIBS wallet CORPUS ${CMAKE_CURRENT_LIST_DIR}/legacy_exchange_payload_corpus SECONDS 60)
