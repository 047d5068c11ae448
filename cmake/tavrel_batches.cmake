# tavrel_batch_sources(<target> <size>): the target's C++ sources compiled <size> at a time, each
# batch one unit that includes them. Each unit otherwise generates the same template code again
# (the standard containers, the records, the serializers, gtest), which under the sanitizers is
# most of a compile. The batch files are our own, written at configure time, and include the
# sources by a path relative to the source folder, so that a second clone hits the compiler
# cache (CMake's own unity files name them by absolute path) and each source keeps the __FILE__
# it has alone. A macro a source defines is undefined after it, so that it reaches no later
# source of its batch. Sources with options of their own, generated sources, C sources and those
# marked TAVREL_COMPILE_ALONE (file-local helpers whose names another source of the target
# also uses) stay alone. A size of 0 or 1 leaves the target as it is.
include_guard(GLOBAL)

# Macros with a default in a header of their own (no include guard), each with that header.
set(TAVREL_BATCH_DEFAULTED_MACROS WALLET_THROW_CATEGORY src/wallet/errors/wallet_throw_category.h)

# tavrel_batch_content(<out var> <path>...): the text of one batch unit that includes the
# given sources (absolute paths), each source's own macros undefined after it.
function(tavrel_batch_content out)
  set(content "")
  foreach(path IN LISTS ARGN)
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${path}")
    file(STRINGS "${path}" defines REGEX "^[ \t]*#[ \t]*define[ \t]+[A-Za-z_][A-Za-z0-9_]*")
    set(names "")
    foreach(line IN LISTS defines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*define[ \t]+([A-Za-z_][A-Za-z0-9_]*).*" "\\1" name "${line}")
      list(APPEND names "${name}")
    endforeach()
    list(REMOVE_DUPLICATES names)
    # A macro that a header gives a default for: the default is set again before each unit
    # that does not set the macro before its includes (the header that includes the default
    # is guarded and came earlier); a unit that sets it later redefines it, as it does alone.
    set(pairs ${TAVREL_BATCH_DEFAULTED_MACROS})
    while(pairs)
      list(POP_FRONT pairs macro header)
      string(APPEND content "#undef ${macro}\n")
      file(STRINGS "${path}" first REGEX "^[ \t]*#[ \t]*(include|define[ \t]+${macro}([^A-Za-z0-9_]|$))" LIMIT_COUNT 1)
      if(NOT first MATCHES "define")
        string(APPEND content "#include \"${header}\"\n")
      endif()
    endwhile()
    string(APPEND content "#include \"${rel}\"\n")
    foreach(name IN LISTS names)
      string(APPEND content "#undef ${name}\n")
    endforeach()
  endforeach()
  set(${out} "${content}" PARENT_SCOPE)
endfunction()

# tavrel_pop_chunk(<list var> <size> <out var>): the first <size> items of the list, taken off it.
function(tavrel_pop_chunk list_var size out)
  list(SUBLIST ${list_var} 0 ${size} chunk)
  list(LENGTH chunk taken)
  list(LENGTH ${list_var} left)
  set(rest "")
  if(taken LESS left)
    list(SUBLIST ${list_var} ${taken} -1 rest)
  endif()
  set(${out} "${chunk}" PARENT_SCOPE)
  set(${list_var} "${rest}" PARENT_SCOPE)
endfunction()

function(tavrel_batch_sources target size)
  if(NOT size OR size LESS 2)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(batched "")
  set(kept "")
  foreach(s IN LISTS sources)
    if(s MATCHES "^\\$<" OR NOT s MATCHES "\\.cpp$")
      list(APPEND kept "${s}")
      continue()
    endif()
    get_filename_component(path "${s}" ABSOLUTE BASE_DIR "${source_dir}")
    set(alone OFF)
    foreach(prop GENERATED COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES TAVREL_COMPILE_ALONE)
      get_source_file_property(value "${path}" TARGET_DIRECTORY ${target} ${prop})
      if(value AND NOT value STREQUAL "NOTFOUND")
        set(alone ON)
      endif()
    endforeach()
    if(alone OR NOT EXISTS "${path}")
      list(APPEND kept "${s}")
    else()
      list(APPEND batched "${path}")
    endif()
  endforeach()
  list(LENGTH batched count)
  if(count LESS 2)
    return()
  endif()
  set(folder "${binary_dir}/${target}_batches")
  set(index 0)
  while(batched)
    tavrel_pop_chunk(batched ${size} chunk)
    tavrel_batch_content(content ${chunk})
    # Rewritten only when it changes, so a reconfigure rebuilds nothing.
    file(CONFIGURE OUTPUT "${folder}/batch_${index}.cpp" CONTENT "${content}" @ONLY)
    list(APPEND kept "${folder}/batch_${index}.cpp")
    math(EXPR index "${index} + 1")
  endwhile()
  set_target_properties(${target} PROPERTIES SOURCES "${kept}")
  # Found from the source folder (the batch sits in the build folder).
  set_property(TARGET ${target} APPEND PROPERTY COMPILE_OPTIONS "SHELL:-iquote ${CMAKE_SOURCE_DIR}")
endfunction()
