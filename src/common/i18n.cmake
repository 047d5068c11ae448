# Translation lookup in compiled Qt catalogues.
target_sources(common PRIVATE i18n.cpp)
