# The password prompt driven through a real pseudo-terminal (python3-pexpect).
add_executable(password_prompt_helper password_prompt_helper.cpp)
target_link_libraries(password_prompt_helper PRIVATE common)
add_test(NAME password_prompt_tty
         COMMAND ${TAVREL_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/password_prompt_test.py
                 $<TARGET_FILE:password_prompt_helper>)
set_tests_properties(password_prompt_tty PROPERTIES LABELS functional TIMEOUT 120)
