# The daemon's "get_output_histogram" reply through the engine's client and its users,
# the engine's HTTP client answering with the input; the seeds are replies written by hand.
tavrel_add_fuzz(histogram_reply_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/histogram_reply_fuzz.cpp LIBS wallet net
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/histogram_reply_corpus SECONDS 60)
