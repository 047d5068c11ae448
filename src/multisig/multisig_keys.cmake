# Key primitives: blinded keys, partial and composite key images, nonce pairs.
target_sources(multisig PRIVATE ${CMAKE_CURRENT_LIST_DIR}/multisig.cpp)
target_link_libraries(multisig PUBLIC zazorededa_basic ringct device crypto common orvik PRIVATE sodium::sodium)
