# Proof-of-work test of a hash against a difficulty.
target_sources(zazorededa_basic PRIVATE ${CMAKE_CURRENT_LIST_DIR}/difficulty.cpp)
