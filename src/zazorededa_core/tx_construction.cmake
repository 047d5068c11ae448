# Transaction construction: signed version-1, RingCT and staking deposit transactions.
target_sources(zazorededa_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tx_construction.cpp)
target_link_libraries(zazorededa_core PRIVATE sodium::sodium)
