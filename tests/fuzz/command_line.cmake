# The words of a command line: masking of the secret values and the start of the command.
tavrel_add_fuzz(command_line_words_fuzz SOURCES command_line_words_fuzz.cpp LIBS common
                CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/command_line_words_corpus SECONDS 60)
# The text of a configuration file: its secret values taken out before the parser reads it.
tavrel_add_fuzz(command_line_config_fuzz SOURCES command_line_config_fuzz.cpp LIBS common
                CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/command_line_config_corpus SECONDS 60)
