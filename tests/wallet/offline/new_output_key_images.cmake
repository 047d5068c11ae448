# The signer's key images of the new outputs that pay it, over a transaction made by hand.
tavrel_add_test(test_wallet_new_output_key_images SOURCES ${CMAKE_CURRENT_LIST_DIR}/new_output_key_images_test.cpp
  LIBS wallet LABELS unit TIMEOUT 120)
target_include_directories(test_wallet_new_output_key_images PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
# Alone: a unit of its own leaves the folder's batches as they were.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/new_output_key_images_test.cpp PROPERTIES TAVREL_COMPILE_ALONE ON)
