# The wallet's last check of a RingCT transaction's ring members.
target_sources(zazorededa_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tx_sanity_check.cpp)
