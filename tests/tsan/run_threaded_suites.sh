#!/bin/sh
# Builds the threaded suites with ThreadSanitizer in a build folder of their own (shared
# libraries, only the targets those suites need) and runs them through ctest -L tsan there.
#   tests/tsan/run_threaded_suites.sh [build-folder] [extra ctest arguments...]
# JOBS sets the build's parallelism (default 3).
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/build-tsan}
[ $# -gt 0 ] && shift
flags="-O1 -g -fsanitize=thread -fno-omit-frame-pointer"
# The compiler cache outside the clone, as the other build scripts use it.
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tavrel-ccache}"
export CCACHE_BASEDIR="$src"
export CCACHE_NOHASHDIR=1
# Suites keep binaries of their own (TAVREL_TEST_GROUPS=OFF), so only the threaded ones are built.
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
  -DTAVREL_SHARED_LIBS=ON -DTAVREL_TEST_PCH=OFF -DTAVREL_TEST_CODE_FLAGS=-O0 -DTAVREL_TEST_GROUPS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-3}" --target tsan_threaded_suite_targets
cd "$build"
ctest -L tsan --output-on-failure "$@"
