# The wallet engine object itself: lifecycle and callbacks, user data, subaddresses, payment
# URIs, the daemon link and the mining calls. Its jobs build in the folders beside it.
target_sources(wallet PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vivero2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/light_wallet_link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/callbacks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/user_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/subaddresses.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uris.cpp
  ${CMAKE_CURRENT_LIST_DIR}/daemon_link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mining_calls.cpp)
target_link_libraries(wallet PUBLIC device crypto ringct_sigs ringct zazorededa_basic zazorededa_core hardforks checkpoints mnemonics net multisig Boost::thread
  Boost::filesystem OpenSSL::Crypto)
