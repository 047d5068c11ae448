# HTTP reply parser of the network client.
tavrel_add_fuzz(fuzz_net_http_reply
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/net_http_reply_fuzz.cpp
  LIBS orvik
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/net_http_reply_corpus
  SECONDS 120)
target_include_directories(fuzz_net_http_reply PRIVATE ${CMAKE_SOURCE_DIR}/contrib/orvik/src/net)

# Replies of a SOCKS proxy to the client's exchange.
tavrel_add_fuzz(fuzz_socks_reply
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/socks_reply_fuzz.cpp
  LIBS net
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/socks_reply_corpus
  SECONDS 60)
