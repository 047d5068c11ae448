# Exchange with an offline or cold wallet: key images, owned outputs, transaction sets.
target_sources(wallet PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/key_images.cpp
  ${CMAKE_CURRENT_LIST_DIR}/outputs_exchange.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tx_sets.cpp)
