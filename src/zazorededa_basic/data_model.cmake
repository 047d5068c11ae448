# Transaction and block records, their encoding, ids and parsers.
target_sources(zazorededa_basic PRIVATE ${CMAKE_CURRENT_LIST_DIR}/zazorededa_format_utils.cpp)
target_link_libraries(zazorededa_basic PUBLIC serialization ringct PRIVATE sodium::sodium)
target_sources(zazorededa_basic PRIVATE ${CMAKE_CURRENT_LIST_DIR}/money.cpp)
target_sources(zazorededa_basic PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tx_extra.cpp)
target_sources(zazorededa_basic PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tx_checks.cpp)
target_sources(zazorededa_basic PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ownership.cpp ${CMAKE_CURRENT_LIST_DIR}/key_image_room.cpp)
target_sources(zazorededa_basic PRIVATE ${CMAKE_CURRENT_LIST_DIR}/json_form.cpp)
