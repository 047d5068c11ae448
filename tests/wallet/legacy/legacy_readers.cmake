# Readers of the Boost-archive layouts of older wallet versions, over fixtures that Boost's
# own writers made (tests/data/wallet/legacy).
set(_legacy_fixture_dir "${CMAKE_SOURCE_DIR}/tests/data/wallet/legacy")
tavrel_add_test(test_legacy_readers
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/legacy_readers_test.cpp ${CMAKE_CURRENT_LIST_DIR}/legacy_cache_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/legacy_exchange_test.cpp
  LIBS wallet)

# The fixture generator: Boost's writers over the generator's own records. Needs Boost's
# portable archive example (libboost1.74-doc); its entry fails without it.
set(_boost_portable_example "/usr/share/doc/libboost1.74-doc/examples/libs/serialization/example")
if(EXISTS "${_boost_portable_example}/portable_binary_oarchive.cpp")
  find_package(Boost REQUIRED COMPONENTS serialization)
  add_executable(make_legacy_fixtures
    ${_legacy_fixture_dir}/make_fixtures.cpp ${_boost_portable_example}/portable_binary_oarchive.cpp)
  # Boost's example is not our code: its warnings are not ours to mend, nor to fail on.
  set_source_files_properties(${_boost_portable_example}/portable_binary_oarchive.cpp PROPERTIES COMPILE_OPTIONS -w)
  target_include_directories(make_legacy_fixtures SYSTEM PRIVATE ${_boost_portable_example})
  target_include_directories(make_legacy_fixtures PRIVATE ${_legacy_fixture_dir})
  target_link_libraries(make_legacy_fixtures PRIVATE Boost::serialization)
  add_test(NAME legacy_fixtures_reproduce
    COMMAND ${CMAKE_COMMAND} -DGENERATOR=$<TARGET_FILE:make_legacy_fixtures> -DFIXTURES=${_legacy_fixture_dir}
            -DSCRATCH=${CMAKE_CURRENT_BINARY_DIR}/legacy_fixtures_check
            -P ${_legacy_fixture_dir}/check_fixtures.cmake)
  set_tests_properties(legacy_fixtures_reproduce PROPERTIES LABELS unit TIMEOUT 300)
else()
  tavrel_add_missing_tool_test(legacy_fixtures_reproduce unit "Boost's portable archive example missing: install libboost1.74-doc")
endif()

# Older caches opened through the engine's load, and stored again in the current layout.
tavrel_add_test(test_legacy_cache_open
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/legacy_cache_open_test.cpp
  LIBS wallet net LABELS functional TIMEOUT 300)
