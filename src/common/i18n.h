// Lookup of translated user-visible texts in a compiled Qt message catalogue.
//
// The table is filled once at start-up, before other threads run, and only read
// afterwards; lookups take no lock.
#pragma once

#include <string>

// Language from LANG (else LC_ALL, else "en"), without codeset and modifier, lower case.
std::string i18n_get_language();
// Loads directory/base_language.qm, falling back to the language before its "_".
// A relative directory is taken next to the program, never in the current folder.
// 0 on success, -1 on failure.
int i18n_set_language(const char* directory, const char* base, std::string language = std::string());
// The translation of s in context, or s itself.
const char* i18n_translate(const char* s, const std::string& context);

// The folder of the running program, from the kernel rather than argv[0].
std::string i18n_program_folder();

// Parses a catalogue held in memory; exposed for tests. 0 on success, -1 on failure.
int i18n_load_catalogue(const std::string& data);
