# The wallet engine object, split by concern: lifecycle, callbacks and devices, key
# protection, files and locks, the keys file.
target_sources(wallet PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vivero2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_callbacks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_keys_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_user_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vivero2_subaddresses.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keys_file.cpp)
target_link_libraries(wallet PUBLIC device crypto zazorededa_basic Boost::thread Boost::filesystem OpenSSL::Crypto)
