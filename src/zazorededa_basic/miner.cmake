# The block miner: workers, hash rate, autodetection, background controller.
target_sources(zazorededa_basic PRIVATE ${CMAKE_CURRENT_LIST_DIR}/miner.cpp)
target_link_libraries(zazorededa_basic PUBLIC Boost::thread Boost::filesystem Boost::program_options)
