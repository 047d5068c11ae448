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

# Boost's compiled parts come from their archives where our own code is linked from archives: a
# start then loads no shared Boost library, each of which costs the loader its relocations and
# the pages it touches, and the shared regex library brings in ICU (together about 2 MiB of
# what --version keeps resident). A program links only the Boost objects it calls. Only the file
# linked changes: the targets' compile definitions stay those of the shared variant, which on ELF
# decorate nothing, so the objects compiled are the same either way. A build of shared project
# libraries keeps Boost shared for them, or each would hold Boost's state of its own; the
# programs it links from archives (cmake/tavrel_static_programs.cmake) take Boost's archives too.
option(TAVREL_BOOST_ARCHIVES "Link Boost's compiled libraries from their archives" ON)
set(TAVREL_BOOST_COMPILED program_options filesystem thread chrono date_time regex serialization atomic)

# tavrel_boost_archive(<imported target> <config> <out var>): the archive beside the shared
# library the target names for that configuration.
function(tavrel_boost_archive target config out)
  get_target_property(shared ${target} IMPORTED_LOCATION_${config})
  string(REGEX REPLACE "\\.so(\\.[0-9]+)*$" ".a" archive "${shared}")
  if(archive STREQUAL shared OR NOT EXISTS "${archive}")
    message(FATAL_ERROR "${target}: no archive beside ${shared}; set TAVREL_BOOST_ARCHIVES=OFF")
  endif()
  set(${out} "${archive}" PARENT_SCOPE)
endfunction()

if(TAVREL_BOOST_ARCHIVES AND NOT TAVREL_SHARED_LIBS)
  foreach(component IN LISTS TAVREL_BOOST_COMPILED)
    if(NOT TARGET Boost::${component})
      continue()
    endif()
    get_target_property(configs Boost::${component} IMPORTED_CONFIGURATIONS)
    foreach(config IN LISTS configs)
      tavrel_boost_archive(Boost::${component} ${config} archive)
      set_target_properties(Boost::${component} PROPERTIES IMPORTED_LOCATION_${config} "${archive}")
    endforeach()
  endforeach()
endif()
