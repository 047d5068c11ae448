#!/bin/sh
# Runs the constant-time check under memcheck; fails when valgrind is missing.
command -v valgrind >/dev/null 2>&1 || { echo "valgrind not installed: install valgrind"; exit 1; }
exec valgrind --quiet --error-exitcode=1 --exit-on-first-error=no "$1"
