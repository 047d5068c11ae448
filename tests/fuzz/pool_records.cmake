# Stored pool records as the pool loads, lists, relays and sweeps them. Seeds:
# make_pool_record_seeds <corpus folder>, run by hand when the record layout changes.
include(${CMAKE_SOURCE_DIR}/tests/support/test_chain_builder.cmake)
set(_pool_fixture_dirs ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/tests/blockchain_db
  ${CMAKE_SOURCE_DIR}/tests/zazorededa_core)
tavrel_add_fuzz(pool_records_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/pool_records_fuzz.cpp
  LIBS zazorededa_core blockchain_db_lmdb blockchain_db hardforks test_chain_builder lmdb::lmdb Boost::filesystem
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/pool_records_corpus SECONDS 60)
target_include_directories(pool_records_fuzz PRIVATE ${_pool_fixture_dirs})
add_executable(make_pool_record_seeds ${CMAKE_CURRENT_LIST_DIR}/make_pool_record_seeds.cpp)
target_link_libraries(make_pool_record_seeds PRIVATE zazorededa_core blockchain_db_lmdb blockchain_db hardforks
  test_chain_builder lmdb::lmdb Boost::filesystem)
target_include_directories(make_pool_record_seeds PRIVATE ${_pool_fixture_dirs})
foreach(_t pool_records_fuzz make_pool_record_seeds)
  target_link_libraries(${_t} PRIVATE test_paths)
endforeach()
