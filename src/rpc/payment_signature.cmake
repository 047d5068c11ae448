# Client signature of paid calls: the signing half and the daemon's checking half.
target_sources(rpc PRIVATE ${CMAKE_CURRENT_LIST_DIR}/rpc_payment_signature.cpp)
