# The Ledger driver and its USB HID transport (hidraw back end of hidapi).
find_package(PkgConfig REQUIRED)
pkg_check_modules(HIDAPI_HIDRAW REQUIRED IMPORTED_TARGET GLOBAL hidapi-hidraw)
target_sources(device PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/device_io_hid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_ledger.cpp)
target_link_libraries(device PUBLIC PkgConfig::HIDAPI_HIDRAW PRIVATE sodium::sodium)
