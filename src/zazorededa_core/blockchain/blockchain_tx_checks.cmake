# The manager's transaction checks: fees, inputs against the chain, output rules by fork
# and RingCT expansion.
target_sources(zazorededa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/blockchain_fees.cpp
  ${CMAKE_CURRENT_LIST_DIR}/blockchain_input_checks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tx_output_checks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ring_expansion.cpp)
