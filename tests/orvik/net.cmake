target_sources(test_orvik PRIVATE net_url_test.cpp net_digest_test.cpp)
