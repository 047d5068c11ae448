# Block-side construction: the coinbase and the proof-of-work hash entry points.
target_sources(zazorededa_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tx_utils.cpp)
