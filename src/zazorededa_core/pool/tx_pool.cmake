# The memory pool (indexes over the store's pool tables, admission, maintenance, relay
# state, views).
target_sources(zazorededa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/tx_pool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tx_pool_index.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tx_pool_admission.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tx_pool_queries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tx_pool_take.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tx_pool_template.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tx_pool_maintenance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tx_pool_relay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tx_pool_views.cpp)
# Staking transactions in the pool are judged by the staking validators.
target_link_libraries(zazorededa_core PUBLIC staking)
