# Destination classification over addresses made by the account code.
tavrel_add_test(test_destination_classification
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/destination_classification_test.cpp
  LIBS zazorededa_core TIMEOUT 300)
