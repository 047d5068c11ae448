# The test node: the project's own chain side behind the stand-in's HTTP layer.
add_library(testnode_replies STATIC ${CMAKE_CURRENT_LIST_DIR}/testnode/node_replies.cpp)
target_include_directories(testnode_replies PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(testnode_replies PUBLIC daemon_standin zazorededa_core rpc Boost::filesystem)
