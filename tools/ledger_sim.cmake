# A stand-in for the Ledger device application behind the HID transport's seam.
add_library(ledger_sim STATIC ${CMAKE_CURRENT_LIST_DIR}/ledger_sim/ledger_sim.cpp)
target_include_directories(ledger_sim PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(ledger_sim PUBLIC device crypto ringct PRIVATE sodium::sodium)
