# Own binary: one test swaps standard input for a pipe.
tavrel_add_test(test_orvik_console SOURCES console_handler_test.cpp LIBS orvik)
