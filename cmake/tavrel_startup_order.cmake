# Start-up code kept together in the programs users run. A short run such as --version executes
# about 200 KiB of the program's several MiB of code, but spread over nearly every 64 KiB block
# of it, and the kernel maps 64 KiB around each fault of a file page: most of the code ends up
# resident. Compiled one section per function and linked by lld in the order of a committed list
# of what a start runs (scripts/startup-order writes it), that code fills a few blocks.
#
# Only in optimised builds of static libraries: the sanitizer build's resident set is no one's
# concern and it would pay for the extra sections in every link. Needs an lld that packs
# relative relocations in the form this C library accepts (-z pack-relative-relocs, lld 15 and
# later); without one the programs link as before.
include_guard(GLOBAL)
include(CheckLinkerFlag)

set(_tavrel_order_default OFF)
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$" AND NOT TAVREL_SHARED_LIBS)
  set(_tavrel_order_default ON)
endif()
option(TAVREL_STARTUP_ORDER "Group the code a start runs at the front of the program" ${_tavrel_order_default})

set(TAVREL_STARTUP_LINKER_DIR "" CACHE PATH "Folder of an ld.lld that takes -z pack-relative-relocs")
if(TAVREL_STARTUP_ORDER AND NOT TAVREL_STARTUP_LINKER_DIR)
  # Debian's default lld (14) predates the packed relocation option; newer ones sit beside it.
  foreach(version 19 18 17 16 15)
    if(EXISTS "/usr/lib/llvm-${version}/bin/ld.lld")
      set(TAVREL_STARTUP_LINKER_DIR "/usr/lib/llvm-${version}/bin" CACHE PATH
        "Folder of an ld.lld that takes -z pack-relative-relocs" FORCE)
      break()
    endif()
  endforeach()
endif()

set(TAVREL_STARTUP_LINK_OPTIONS "")
if(TAVREL_STARTUP_ORDER AND TAVREL_STARTUP_LINKER_DIR)
  set(_tavrel_saved_flags "${CMAKE_EXE_LINKER_FLAGS}")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -B${TAVREL_STARTUP_LINKER_DIR} -fuse-ld=lld")
  check_linker_flag(CXX "LINKER:--fatal-warnings,-z,pack-relative-relocs,--symbol-ordering-file=/dev/null"
    TAVREL_STARTUP_LINKER_WORKS)
  set(CMAKE_EXE_LINKER_FLAGS "${_tavrel_saved_flags}")
  if(TAVREL_STARTUP_LINKER_WORKS)
    set(TAVREL_STARTUP_LINK_OPTIONS "-B${TAVREL_STARTUP_LINKER_DIR}" "-fuse-ld=lld" "LINKER:-z,pack-relative-relocs")
    add_compile_options(-ffunction-sections)
  endif()
endif()
if(TAVREL_STARTUP_ORDER AND NOT TAVREL_STARTUP_LINK_OPTIONS)
  message(STATUS "Start-up code order: no ld.lld with -z pack-relative-relocs found, programs link as before")
endif()

# tavrel_order_startup_code(<program> <list> [<units>]): links the program with its start-up
# functions first, in the order of the list (one symbol a line). Names the build no longer has are
# skipped without a word, so a stale list costs memory, never the link.
#
# The listed functions also get a block of their own at the end of the code, 64 KiB aligned and
# next to the start-up stubs and the call table into the shared libraries that every run touches,
# so no run faults the block in front of them. Constructors and destructors are listed by the
# name a profiler reports, which may be the alias of the one that names their section.
#
# <units> names, one a line, the objects whose texts and constants a start reads ("main.cpp.o",
# or "libfoo.a:bar.cpp.o" for a member of a library). The compiler pools every unit's string
# literals into one merged block of several hundred KiB, and a start reads a few bytes on most
# of its 64 KiB blocks; the constants of these units are moved to a block of their own in front
# of the rest. An object the build no longer has is matched by nothing.
function(tavrel_order_startup_code program list)
  if(NOT TAVREL_STARTUP_LINK_OPTIONS)
    return()
  endif()
  # The kernel maps a fault's neighbours in 64 KiB blocks counted from the start of the address
  # space. Segments aligned to such a block, the code's own starting a block, load at a block
  # boundary (the kernel honours the alignment), so the code a start runs fills the fewest
  # blocks on every run instead of a number that depends on where the program happened to land.
  target_link_options(${program} PRIVATE ${TAVREL_STARTUP_LINK_OPTIONS}
    "LINKER:--symbol-ordering-file=${list}" "LINKER:--no-warn-symbol-ordering"
    "LINKER:-z,max-page-size=65536" "LINKER:-z,separate-code")
  set_property(TARGET ${program} APPEND PROPERTY LINK_DEPENDS "${list}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${list}")

  set(constants "")
  if(ARGC GREATER 2)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ARGV2}")
    file(STRINGS "${ARGV2}" units REGEX "^[^#]")
    foreach(unit IN LISTS units)
      string(STRIP "${unit}" unit)
      # The linker names a library member "<path of the library>:<member>".
      string(APPEND constants "    */${unit}(.rodata .rodata.str* .rodata.cst* .rodata.*.str1.*)\n")
    endforeach()
    # Shared constants every start reads: the pooled scalar and wide vector constants and the
    # digit pairs of the standard number formatting.
    string(APPEND constants "    *(.rodata.cst4 .rodata.cst8 .rodata.cst32)\n    *(.rodata._ZZNSt8__detail18__to_chars_10_implI*)\n")
  endif()

  file(STRINGS "${list}" functions)
  set(code "")
  foreach(fn IN LISTS functions)
    string(REGEX REPLACE "C1([EI])" "C2\\1" complete "${fn}")
    string(REGEX REPLACE "C2([EI])" "C1\\1" base "${fn}")
    string(REPLACE "D1Ev" "D2Ev" complete_dtor "${fn}")
    string(REPLACE "D2Ev" "D1Ev" base_dtor "${fn}")
    set(names "${fn}" "${complete}" "${base}" "${complete_dtor}" "${base_dtor}")
    list(REMOVE_DUPLICATES names)
    set(line "")
    foreach(name IN LISTS names)
      string(APPEND line " .text.${name} .text.startup.${name} .text.exit.${name}")
    endforeach()
    string(APPEND code "    *(${line})\n")
  endforeach()

  set(script "${CMAKE_CURRENT_BINARY_DIR}/${program}_startup_layout.ld")
  set(text "SECTIONS\n{\n")
  if(constants)
    # The exception tables stay behind the constants, where the linker would put them anyway,
    # and never between the program's headers and the start-up block.
    string(APPEND text "  .rodata.startup : {\n${constants}  }\n}\nINSERT BEFORE .rodata;\n\n"
      "SECTIONS\n{\n  .gcc_except_table : { *(.gcc_except_table .gcc_except_table.*) }\n}\nINSERT AFTER .rodata;\n\n"
      "SECTIONS\n{\n")
  endif()
  string(APPEND text "  .text.startup_code : ALIGN(0x10000) {\n"
    "    *Scrt1.o(.text)\n    *crt1.o(.text)\n    *crti.o(.text)\n    *crtbeginS.o(.text)\n"
    "    *crtendS.o(.text)\n    *crtn.o(.text)\n    */libc_nonshared.a:*(.text .text.*)\n"
    "    */libgcc.a:cpuinfo.o(.text .text.*)\n${code}  }\n"
    "  .init : { KEEP(*(SORT_NONE(.init))) }\n  .fini : { KEEP(*(SORT_NONE(.fini))) }\n"
    "}\nINSERT AFTER .text;\n")
  file(WRITE "${script}.new" "${text}")
  file(COPY_FILE "${script}.new" "${script}" ONLY_IF_DIFFERENT)
  file(REMOVE "${script}.new")
  target_link_options(${program} PRIVATE "LINKER:-T,${script}")
  set_property(TARGET ${program} APPEND PROPERTY LINK_DEPENDS "${script}")
endfunction()
