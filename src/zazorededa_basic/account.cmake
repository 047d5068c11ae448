target_sources(zazorededa_basic PRIVATE ${CMAKE_CURRENT_LIST_DIR}/zazorededa_basic_impl.cpp)
