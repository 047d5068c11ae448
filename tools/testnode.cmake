# The test node: the project's own chain side behind the stand-in's HTTP layer.
add_library(testnode_replies STATIC ${CMAKE_CURRENT_LIST_DIR}/testnode/node_replies.cpp)
target_include_directories(testnode_replies PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(testnode_replies PUBLIC daemon_standin zazorededa_core rpc Boost::filesystem)

# Intake, miner and test methods over the node core, and the node itself.
add_library(testnode_core_paths STATIC ${CMAKE_CURRENT_LIST_DIR}/testnode/node_core_paths.cpp)
target_link_libraries(testnode_core_paths PUBLIC testnode_replies zazorededa_core)

add_executable(tavrel-testnode ${CMAKE_CURRENT_LIST_DIR}/testnode/main.cpp)
target_link_libraries(tavrel-testnode PRIVATE testnode_core_paths Boost::program_options)
