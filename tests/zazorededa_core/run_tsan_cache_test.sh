#!/bin/sh
# Runs the concurrent callers of the verified-signature cache under ThreadSanitizer, in a
# build folder of its own (default build-tsan beside the sources). Not part of ctest:
# it needs a whole second build of the suite's libraries.
#   tests/zazorededa_core/run_tsan_cache_test.sh [build-folder]
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/build-tsan}
flags="-O1 -g -fsanitize=thread -fno-omit-frame-pointer"
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DTAVREL_TEST_PCH=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-3}" --target test_zazorededa_core
# Some kernels map memory where the sanitizer does not expect it unless the layout is fixed.
run=""
if command -v setarch >/dev/null 2>&1; then
  run="setarch $(uname -m) -R"
fi
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" $run "$build/tests/zazorededa_core/test_zazorededa_core" \
  --gtest_filter='cached_fixture.concurrent_callers_share_one_cache:data_cache.*'
