target_sources(zazorededa_basic PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/zazorededa_basic_impl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/account.cpp)
# Accounts work through the key devices, which sit below the data model's functions.
target_link_libraries(zazorededa_basic PUBLIC device)
