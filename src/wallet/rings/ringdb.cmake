# The ring database shared by the wallets of a machine: ring records and known-spent outputs.
target_sources(wallet PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ringdb.cpp)
target_link_libraries(wallet PUBLIC lmdb::lmdb zazorededa_basic crypto)
# The engine's side: opening, the cached key, and calls that answer false instead of throwing.
target_sources(wallet PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ringdb_access.cpp)
