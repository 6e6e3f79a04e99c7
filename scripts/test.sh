#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, then the thread and
# buffer tests again under ThreadSanitizer and under AddressSanitizer + UBSan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/bootstrap.sh

jobs=$(nproc)
build() {  # folder, extra cmake arguments...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVZ30_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

build build
ctest --test-dir build --output-on-failure -j "$jobs"

# Sanitizer builds: the tests labelled "threads" (device link, stream, drivers)
# under ThreadSanitizer, every test under AddressSanitizer + UBSan.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1"
build build-tsan -DVZ30_SANITIZE=thread
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads
build build-asan -DVZ30_SANITIZE=address
ctest --test-dir build-asan --output-on-failure -j "$jobs"
