# The text armour of the wallet's exchange and keys files, taken off as the whole-file
# reader does; the seeds are armoured files written by hand (base64 of short bodies).
tavrel_add_fuzz(wallet_file_armour_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/wallet_file_armour_fuzz.cpp LIBS wallet
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/wallet_file_armour_corpus SECONDS 60)
