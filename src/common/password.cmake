# Terminal password prompt and login parsing.
target_sources(common PRIVATE password.cpp)
