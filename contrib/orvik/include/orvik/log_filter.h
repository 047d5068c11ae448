// The category filter and the record output helpers of the logging layer.
//
// A specification is a comma-separated list of "pattern:LEVEL" items; later items
// override earlier ones, a category no item matches logs nothing. Results are
// cached per category until the specification changes; one atomic integer (the
// most verbose stored priority) rejects verbose records without taking a lock.
#pragma once

#include <cstddef>
#include <string>

#include "orvik/log.h"

namespace orvik {
namespace log {

// Severity order used by the filter: fatal 0 ... trace 6, anything else 7.
int priority(level lvl);

// Parses a specification; clear drops every stored item and the cache first.
void set_categories(const char* spec, bool clear);
std::string get_categories();
// Drops the stored items and the cache (the text stays); nothing passes afterwards.
void clear_categories();
// The test without the lock-free short-cut.
bool category_allowed(level lvl, const std::string& category);
bool priority_allowed(int priority, const std::string& category);

// Whole-text match of a category against a pattern: "*" any run (the empty run
// too), "?" one character, anything else itself. Time is bounded by
// length(category) x length(pattern), whatever the pattern holds.
bool category_matches(const char* category, const char* pattern);

// Level whose name ("INFO"/"info", not mixed) starts at text; -1 for none.
int level_from_string_prefix(const char* text, std::size_t* name_length);

// Prefix cut from source paths in "%loc"; set at start-up before threads log.
void set_filename_common_prefix(const std::string& prefix);
const std::string& get_filename_common_prefix();
// The shortened source path: prefix removed, at most 100 characters kept.
std::string stripped_filename(const char* path);

// Console letter of a level ("I", "W", ...), "?" for unknown values.
char level_letter(level lvl);
// Rewrites text as valid UTF-8 with control characters as "?"; throws
// std::runtime_error on a byte sequence that is not UTF-8.
void sanitize(std::string& text);
// TERM names a colour terminal.
bool term_supports_color(const std::string& term);
// Thread id as the file line shows it: lower-case hex, right-aligned in 16.
// The calling thread's name in records from now on; empty restores its id.
void set_thread_name(const std::string& name);
std::string thread_id_text();

// The default log path for a program of this file name in this folder.
std::string default_log_path(const std::string& process_name, const std::string& folder,
                             const char* default_filename);

} // namespace log
} // namespace orvik
