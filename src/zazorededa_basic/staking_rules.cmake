# The shared staking rules: terms, rewards, unlock times, owner keys, outpoints, context.
target_sources(zazorededa_basic PRIVATE ${CMAKE_CURRENT_LIST_DIR}/staking_rules.cpp)
