# The gamma-distributed choice of RingCT decoys.
target_sources(wallet PRIVATE ${CMAKE_CURRENT_LIST_DIR}/gamma_picker.cpp)
