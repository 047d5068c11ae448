#!/bin/sh
# Runs the constant-time check under memcheck; skipped (77) when valgrind is missing.
command -v valgrind >/dev/null 2>&1 || { echo "valgrind not installed"; exit 77; }
exec valgrind --quiet --error-exitcode=1 --exit-on-first-error=no "$1"
