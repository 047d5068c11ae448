# The networks' constants are plain data that the key record below the accounts needs too.
target_sources(zazorededa_records PRIVATE ${CMAKE_CURRENT_LIST_DIR}/zazorededa_config.cpp)
