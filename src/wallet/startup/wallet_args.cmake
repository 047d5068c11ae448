# Common start-up of the wallet programs: options, configuration file, logging set-up.
target_sources(wallet PRIVATE ${CMAKE_CURRENT_LIST_DIR}/wallet_args.cpp)
target_link_libraries(wallet PUBLIC Boost::program_options)
