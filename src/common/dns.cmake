# DNS lookups through libunbound (DNSSEC-validating) and OpenAlias addresses.
target_sources(common PRIVATE ${CMAKE_CURRENT_LIST_DIR}/dns_utils.cpp)
target_link_libraries(common PUBLIC unbound::unbound)
