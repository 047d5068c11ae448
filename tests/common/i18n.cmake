target_sources(test_common PRIVATE i18n_test.cpp)
