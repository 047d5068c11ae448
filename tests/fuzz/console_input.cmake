# Standard input's line buffer: console lines and password entries.
tavrel_add_fuzz(input_lines_fuzz SOURCES input_lines_fuzz.cpp LIBS orvik
                CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/input_lines_corpus SECONDS 60)
