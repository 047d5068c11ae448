# TXT records by majority, update records and resumable downloads.
target_sources(common PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/dns_majority.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/download.cpp)
