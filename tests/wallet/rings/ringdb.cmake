# The ring database: records, orderings, map growth and known-spent outputs in-process,
# then several driver processes on one directory read back with the LMDB tools and an
# independent Python reader.
tavrel_add_test(test_wallet_ringdb
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ringdb_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ringdb_access_test.cpp LIBS wallet)
add_executable(ringdb_driver ${CMAKE_CURRENT_LIST_DIR}/ringdb_driver.cpp)
target_link_libraries(ringdb_driver PRIVATE wallet)
add_test(NAME functional_wallet_ringdb
         COMMAND ${TAVREL_PYTHON} ${CMAKE_SOURCE_DIR}/tests/functional/wallet/ringdb_test.py
                 $<TARGET_FILE:ringdb_driver>)
set_tests_properties(functional_wallet_ringdb PROPERTIES LABELS functional TIMEOUT 1200)
target_include_directories(test_wallet_ringdb PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
# The engine's ring calls, with the files read back by the independent reader.
tavrel_add_test(test_wallet_engine_rings SOURCES ${CMAKE_CURRENT_LIST_DIR}/../spend/engine_rings_test.cpp LIBS wallet net
  TIMEOUT 600)
target_include_directories(test_wallet_engine_rings PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
