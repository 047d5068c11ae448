# Console message writers, signal handling and the build's version texts.
target_sources(common PRIVATE scoped_message_writer.cpp signal_handler.cpp version.cpp)

# The commit tag is fixed at configure time: nine hex digits of HEAD, zeros outside a clone.
set(_tavrel_tag "000000000")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse HEAD
                  WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
                  OUTPUT_VARIABLE _tavrel_head OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE _tavrel_git_rc ERROR_QUIET)
  if(_tavrel_git_rc EQUAL 0 AND _tavrel_head MATCHES "^[0-9a-f]+$")
    string(SUBSTRING "${_tavrel_head}" 0 9 _tavrel_tag)
  endif()
endif()
set(TAVREL_COMMIT_TAG "${_tavrel_tag}" CACHE INTERNAL "Commit tag inside the full version")
set_source_files_properties(version.cpp PROPERTIES COMPILE_DEFINITIONS "TAVREL_COMMIT_TAG=\"${TAVREL_COMMIT_TAG}\"")
