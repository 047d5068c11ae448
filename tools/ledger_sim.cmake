# A stand-in for the Ledger device application behind the HID transport's seam.
add_library(ledger_sim STATIC ${CMAKE_CURRENT_LIST_DIR}/ledger_sim/ledger_sim.cpp)
target_include_directories(ledger_sim PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(ledger_sim PUBLIC device crypto ringct PRIVATE sodium::sodium)

# Test builds may link the simulator into the wallet program, where it stays inert
# unless TAVREL_LEDGER_SIMULATOR=1 is set; a release build never carries it.
option(TAVREL_LEDGER_SIMULATOR "Link the Ledger device simulator into tavrel-wallet-cli (test builds only)" OFF)
if(TAVREL_LEDGER_SIMULATOR AND TARGET tavrel-wallet-cli)
  if(CMAKE_BUILD_TYPE STREQUAL "Release" OR CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" OR CMAKE_BUILD_TYPE STREQUAL "MinSizeRel")
    message(FATAL_ERROR "TAVREL_LEDGER_SIMULATOR is for test builds; it is refused in a ${CMAKE_BUILD_TYPE} build")
  endif()
  target_sources(tavrel-wallet-cli PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ledger_sim/ledger_sim_autostart.cpp)
  target_link_libraries(tavrel-wallet-cli PRIVATE ledger_sim)
endif()

# The same wallet program with the simulator in place of USB, for the functional tests of
# Ledger-backed wallets (tavrel-wallet-cli itself stays as shipped). Test builds only.
if(TARGET zurezudozaza_shell AND NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  add_executable(tavrel-wallet-cli-ledger-sim ${CMAKE_SOURCE_DIR}/src/zurezudozaza/main.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/ledger_sim/ledger_sim_autostart.cpp)
  target_link_libraries(tavrel-wallet-cli-ledger-sim PRIVATE zurezudozaza_shell ledger_sim)
endif()
