target_sources(orvik PRIVATE src/misc_log_ex.cpp)
