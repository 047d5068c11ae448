# Destination classification for transaction construction.
target_sources(zazorededa_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/destination_classification.cpp)
