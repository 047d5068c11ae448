# The gamma picker: scripted draws in-process, then a sample of the default picker judged
# by the Python model (tests/wallet/gamma_model.py on scipy.stats).
tavrel_add_test(test_wallet_gamma_picker SOURCES ${CMAKE_CURRENT_LIST_DIR}/gamma_picker_test.cpp LIBS wallet
  TIMEOUT 600)
target_include_directories(test_wallet_gamma_picker PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
add_executable(gamma_pick_driver ${CMAKE_CURRENT_LIST_DIR}/gamma_pick_driver.cpp)
target_link_libraries(gamma_pick_driver PRIVATE wallet)
add_test(NAME test_wallet_gamma_model
         COMMAND ${TAVREL_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/../gamma_model.py $<TARGET_FILE:gamma_pick_driver>)
set_tests_properties(test_wallet_gamma_model PROPERTIES LABELS unit TIMEOUT 1200)
