# Telling fork-native staking transactions from legacy ones.
target_sources(zazorededa_basic PRIVATE ${CMAKE_CURRENT_LIST_DIR}/staking_native_features.cpp)
