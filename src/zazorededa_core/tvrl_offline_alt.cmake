# Decoding the transactions that offline alternative blocks carry.
target_sources(zazorededa_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tvrl_offline_alt_blocks.cpp)
