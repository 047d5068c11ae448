# Its own program: the test wraps two libcrypto calls to inject faults.
tavrel_add_test(test_orvik_certificate SOURCES ${CMAKE_CURRENT_LIST_DIR}/certificate_generation_test.cpp
                LIBS orvik OpenSSL::Crypto ${CMAKE_DL_LIBS})
target_include_directories(test_orvik_certificate PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
