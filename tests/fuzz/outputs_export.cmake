# Output export texts handed to the engine's import, sealed under a fixed account's key;
# the seeds are the exported-outputs payload target's bodies.
tavrel_add_fuzz(outputs_export_text_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/outputs_export_text_fuzz.cpp LIBS wallet net
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/exchange_exported_outputs_corpus SECONDS 60)
