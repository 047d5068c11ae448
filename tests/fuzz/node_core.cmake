# The sync-mode text of the node core's store option.
tavrel_add_fuzz(db_sync_mode_fuzz SOURCES db_sync_mode_fuzz.cpp LIBS zazorededa_core
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/db_sync_mode_corpus SECONDS 60)
