# The client of a light-wallet server.
target_sources(wallet PRIVATE ${CMAKE_CURRENT_LIST_DIR}/light_wallet.cpp)
target_link_libraries(wallet PUBLIC zazorededa_basic ringct Boost::thread)
