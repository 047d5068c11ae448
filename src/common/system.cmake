# System utilities: start-up checks, limits, file locks, scratch files, SHA-256.
target_sources(common PRIVATE system.cpp)
target_link_libraries(common PUBLIC Boost::filesystem OpenSSL::SSL OpenSSL::Crypto unbound::unbound)
