# Spending: rings and the output distribution, fees, frozen outputs, input selection and
# ring members, the planner's transaction record, building one transaction, the check of
# built transactions and their submission, and the transfer and sweep planners.
target_sources(wallet PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output_distribution.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fees.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frozen_outputs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input_selection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ring_members.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tx_accumulator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transfer_selected.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sanity_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/submit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transfer_planner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sweep_planner.cpp)
