# The cache of daemon answers through which the engine asks about the chain.
target_sources(wallet PRIVATE ${CMAKE_CURRENT_LIST_DIR}/node_rpc_proxy.cpp)
target_link_libraries(wallet PUBLIC rpc)
