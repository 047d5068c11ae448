# Configures one small tree per case with the tree's layer check and compares the outcome:
# a clean tree is accepted, each wrong edge refused with the edge named.
#
# The tree: layer 0 holds base and shared_low, layer 1 middle, top and shared_high
# (top links middle, middle links base). src/shared is built by shared_low and
# shared_high: low.h and high.h belong to the builder of low.c and high.c, types.h is
# assigned to shared_low by name. tools/helper is in no list and need not be. folded (layer 1)
# orders its own folders: rec below job; rec/rec.c includes job/hooks.h, an upward include
# allowed by name.
cmake_minimum_required(VERSION 3.25)

foreach(v MODULE_DIR WORK_DIR GENERATOR)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "run_cases.cmake needs -D${v}=...")
  endif()
endforeach()

function(write_tree root)
  cmake_parse_arguments(T "LOOSE_FOLDER" "" "BASE_C;MIDDLE_H;LOW_C;LOW_LINKS;EXTRA_DIRS;SHARED_HEADERS;REC_C" ${ARGN})
  file(REMOVE_RECURSE "${root}")
  list(JOIN T_BASE_C "\n" base_c)
  list(JOIN T_MIDDLE_H "\n" middle_h)
  list(JOIN T_LOW_C "\n" low_c)
  list(JOIN T_REC_C "\n" rec_c)
  file(WRITE "${root}/CMakeLists.txt" "cmake_minimum_required(VERSION 3.25)
project(layer_case LANGUAGES C)
list(APPEND CMAKE_MODULE_PATH \"${MODULE_DIR}\")
set(TAVREL_LAYER_0 base shared_low)
set(TAVREL_LAYER_1 middle top shared_high folded)
set(TAVREL_LAYER_COUNT 2)
set(TAVREL_SHARED_FOLDER_HEADERS src/shared/types.h shared_low)
set(TAVREL_FOLDER_LAYER_folded_0 src/folded/rec)
set(TAVREL_FOLDER_LAYER_folded_1 src/folded/job)
set(TAVREL_FOLDER_LAYER_COUNT_folded 2)
set(TAVREL_FOLDER_UPWARD_INCLUDES src/folded/rec/rec.c src/folded/job/hooks.h)
set(dirs src/base src/middle src/top src/shared src/folded tools/helper ${T_EXTRA_DIRS})
foreach(d IN LISTS dirs)
  add_subdirectory(\${d})
endforeach()
include(tavrel_layer_check)
list(TRANSFORM dirs PREPEND \"\${CMAKE_SOURCE_DIR}/\")
tavrel_check_layers(\${dirs})
")
  foreach(lib base middle top)
    file(WRITE "${root}/src/${lib}/${lib}.h" "#pragma once\nint ${lib}_value(void);\n")
  endforeach()
  file(APPEND "${root}/src/middle/middle.h" "${middle_h}\n")
  file(WRITE "${root}/src/base/base.c" "#include \"base/base.h\"\n${base_c}\nint base_value(void) { return 1; }\n")
  file(WRITE "${root}/src/middle/middle.c"
    "#include \"middle/middle.h\"\n#include \"base/base.h\"\nint middle_value(void) { return base_value(); }\n")
  file(WRITE "${root}/src/top/top.c"
    "#include \"top/top.h\"\n#include \"middle/middle.h\"\nint top_value(void) { return middle_value(); }\n")
  file(WRITE "${root}/src/base/CMakeLists.txt" "add_library(base STATIC base.c)
target_include_directories(base PUBLIC \"\${CMAKE_CURRENT_SOURCE_DIR}/..\")
")
  file(WRITE "${root}/src/middle/CMakeLists.txt" "add_library(middle STATIC middle.c)
target_include_directories(middle PUBLIC \"\${CMAKE_CURRENT_SOURCE_DIR}/..\")
target_link_libraries(middle PUBLIC base)
")
  file(WRITE "${root}/src/top/CMakeLists.txt" "add_library(top STATIC top.c)
target_include_directories(top PUBLIC \"\${CMAKE_CURRENT_SOURCE_DIR}/..\")
target_link_libraries(top PUBLIC middle)
")
  file(WRITE "${root}/src/shared/CMakeLists.txt" "add_library(shared_low STATIC low.c)
target_include_directories(shared_low PUBLIC \"\${CMAKE_CURRENT_SOURCE_DIR}/..\")
target_link_libraries(shared_low ${T_LOW_LINKS})
add_library(shared_high STATIC high.c)
target_link_libraries(shared_high PUBLIC shared_low top)
")
  file(WRITE "${root}/src/shared/types.h" "#pragma once\ntypedef int shared_count;\n")
  file(WRITE "${root}/src/shared/low.h" "#pragma once\n#include \"shared/types.h\"\nshared_count low_value(void);\n")
  file(WRITE "${root}/src/shared/high.h" "#pragma once\n#include \"shared/low.h\"\nshared_count high_value(void);\n")
  file(WRITE "${root}/src/shared/low.c" "#include \"shared/low.h\"\n${low_c}\nshared_count low_value(void) { return 2; }\n")
  file(WRITE "${root}/src/shared/high.c" "#include \"shared/high.h\"\n#include \"top/top.h\"
shared_count high_value(void) { return low_value() + top_value(); }\n")
  foreach(h IN LISTS T_SHARED_HEADERS)
    file(WRITE "${root}/src/shared/${h}" "#pragma once\n")
  endforeach()
  set(folded_sources rec/rec.c job/job.c)
  if(T_LOOSE_FOLDER)
    list(APPEND folded_sources loose/loose.c)
    file(WRITE "${root}/src/folded/loose/loose.c" "int loose_value(void) { return 4; }\n")
  endif()
  list(JOIN folded_sources " " folded_sources)
  file(WRITE "${root}/src/folded/CMakeLists.txt" "add_library(folded STATIC ${folded_sources})
target_include_directories(folded PUBLIC \"\${CMAKE_CURRENT_SOURCE_DIR}/..\")
target_link_libraries(folded PUBLIC base)
")
  file(WRITE "${root}/src/folded/rec/rec.h" "#pragma once\nint rec_value(void);\n")
  file(WRITE "${root}/src/folded/job/job.h" "#pragma once\nint job_value(void);\n")
  file(WRITE "${root}/src/folded/job/hooks.h" "#pragma once\ntypedef int (*job_hook)(void);\n")
  file(WRITE "${root}/src/folded/rec/rec.c" "#include \"folded/rec/rec.h\"\n#include \"folded/job/hooks.h\"\n${rec_c}
int rec_value(void) { return 5; }\n")
  file(WRITE "${root}/src/folded/job/job.c" "#include \"folded/job/job.h\"\n#include \"folded/rec/rec.h\"
int job_value(void) { return rec_value(); }\n")
  file(WRITE "${root}/tools/helper/CMakeLists.txt" "add_library(helper STATIC helper.c)\ntarget_link_libraries(helper PRIVATE top)\n")
  file(WRITE "${root}/tools/helper/helper.c" "#include \"top/top.h\"\nint helper_value(void) { return top_value(); }\n")
  foreach(d IN LISTS T_EXTRA_DIRS)
    file(WRITE "${root}/${d}/CMakeLists.txt" "add_library(stray STATIC stray.c)\n")
    file(WRITE "${root}/${d}/stray.c" "int stray_value(void) { return 3; }\n")
  endforeach()
endfunction()

set(failures "")
# check_case(<name> <expected message or ACCEPTED> <tree options>...)
function(check_case name expected)
  set(root "${WORK_DIR}/${name}")
  write_tree("${root}" ${ARGN})
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${root}" -B "${root}/build" -G "${GENERATOR}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # CMake wraps long messages; compare with the line breaks folded.
  string(REGEX REPLACE "[ \t\r\n]+" " " text "${out} ${err}")
  set(ok TRUE)
  if(expected STREQUAL "ACCEPTED")
    if(NOT rc EQUAL 0 OR text MATCHES "Layer order|link cycle")
      set(ok FALSE)
    endif()
  else()
    string(FIND "${text}" "${expected}" at)
    if(rc EQUAL 0 OR at EQUAL -1)
      set(ok FALSE)
    endif()
  endif()
  if(ok)
    message(STATUS "${name}: as expected")
  else()
    message(STATUS "${name}: expected \"${expected}\", got (exit ${rc}):\n${out}\n${err}")
    set(failures ${failures} ${name} PARENT_SCOPE)
  endif()
endfunction()

check_case(clean_tree ACCEPTED)
check_case(include_up_a_layer
  "Layer order: base (layer 0) includes middle/middle.h of middle (layer 1) in src/base/base.c"
  BASE_C "#include \"middle/middle.h\"")
check_case(header_includes_later_entry_of_its_layer
  "Layer order: middle (layer 1) includes top/top.h of top (layer 1, listed after middle) in src/middle/middle.h"
  MIDDLE_H "#include \"top/top.h\"")
check_case(include_of_higher_owner_in_shared_folder
  "Layer order: shared_low (layer 0) includes shared/high.h of shared_high (layer 1) in src/shared/low.c"
  LOW_C "#include \"shared/high.h\"")
check_case(direct_link_up_a_layer
  "Layer order: shared_low (layer 0) links top (layer 1)"
  LOW_LINKS PRIVATE top)
check_case(interface_link_up_a_layer
  "Layer order: shared_low (layer 0) links top (layer 1)"
  LOW_LINKS INTERFACE top)
check_case(library_in_no_list
  "Layer order: library stray of src/stray is in no layer list"
  EXTRA_DIRS src/stray)
check_case(shared_folder_header_without_owner
  "Layer order: src/shared/loose.h lies in a folder shared by shared_low and shared_high and has no owner"
  SHARED_HEADERS loose.h)
check_case(include_up_a_folder_layer
  "Layer order: folded folder src/folded/rec (folder layer 0) includes folded/job/job.h of folder src/folded/job (folder layer 1) in src/folded/rec/rec.c"
  REC_C "#include \"folded/job/job.h\"")
check_case(folder_in_no_folder_layer
  "Layer order: folder src/folded/loose of folded is in no folder layer (src/folded/loose/loose.c)"
  LOOSE_FOLDER)

if(failures)
  list(JOIN failures ", " names)
  message(FATAL_ERROR "layer check cases failed: ${names}")
endif()
