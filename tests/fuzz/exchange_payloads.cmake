# One target per exchange-file payload, all from one source. Seeds come from
# make_exchange_payload_seeds, run by hand (with tests/fuzz as its argument) when a
# payload's layout changes.
foreach(kind IN ITEMS exported_outputs reserve_proof unsigned_set signed_set multisig_set)
  tavrel_add_fuzz(exchange_${kind}_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/exchange_payload_fuzz.cpp LIBS wallet
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/exchange_${kind}_corpus SECONDS 60)
endforeach()
target_compile_definitions(exchange_exported_outputs_fuzz PRIVATE EXCHANGE_PAYLOAD_TYPE=tools::exported_outputs_t)
target_compile_definitions(exchange_reserve_proof_fuzz PRIVATE EXCHANGE_PAYLOAD_TYPE=tools::reserve_proof_payload)
target_compile_definitions(exchange_unsigned_set_fuzz PRIVATE EXCHANGE_PAYLOAD_TYPE=tools::unsigned_tx_set)
target_compile_definitions(exchange_signed_set_fuzz PRIVATE EXCHANGE_PAYLOAD_TYPE=tools::signed_tx_set)
target_compile_definitions(exchange_multisig_set_fuzz PRIVATE EXCHANGE_PAYLOAD_TYPE=tools::multisig_tx_set)
add_executable(make_exchange_payload_seeds ${CMAKE_CURRENT_LIST_DIR}/make_exchange_payload_seeds.cpp)
target_include_directories(make_exchange_payload_seeds PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../wallet)
target_link_libraries(make_exchange_payload_seeds PRIVATE wallet)
