# Imported targets for the Debian packages that ship no CMake config of their own.
include_guard(GLOBAL)

# tavrel_find_lib(<var prefix> <target> <header> <library>)
macro(tavrel_find_lib var target header lib)
  if(NOT TARGET ${target})
    find_path(${var}_INCLUDE_DIR NAMES ${header})
    find_library(${var}_LIBRARY NAMES ${lib})
    if(${var}_INCLUDE_DIR AND ${var}_LIBRARY)
      add_library(${target} UNKNOWN IMPORTED GLOBAL)
      set_target_properties(${target} PROPERTIES
        IMPORTED_LOCATION "${${var}_LIBRARY}"
        INTERFACE_INCLUDE_DIRECTORIES "${${var}_INCLUDE_DIR}")
    else()
      message(FATAL_ERROR "${target}: ${header} / ${lib} not found; run scripts/setup")
    endif()
  endif()
endmacro()

find_package(OpenSSL 3 REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS program_options filesystem thread chrono date_time regex serialization)
find_package(EasyloggingPP REQUIRED)
find_package(RandomX REQUIRED)
tavrel_find_lib(SODIUM sodium::sodium sodium.h sodium)
tavrel_find_lib(LMDB lmdb::lmdb lmdb.h lmdb)
tavrel_find_lib(UNBOUND unbound::unbound unbound.h unbound)
tavrel_find_lib(HIDAPI hidapi::hidapi hidapi/hidapi.h hidapi-libusb)
tavrel_find_lib(QRCODEGEN qrcodegen::qrcodegen qrcodegen/qrcodegen.hpp qrcodegencpp)
