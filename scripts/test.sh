#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: the normal build,
# then the AddressSanitizer + UndefinedBehaviorSanitizer build, then the threaded tests
# (net, core) under ThreadSanitizer, then each fuzz target briefly on its corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
JOBS=$(nproc)

# Line tables only and -O1: full debug info nearly doubles the compile time of the suite.
QUICK_FLAGS="-O1 -g1"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$QUICK_FLAGS -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$QUICK_FLAGS -DNDEBUG" >/dev/null
cmake --build build -j "$JOBS"
ctest --test-dir build -j "$JOBS" --output-on-failure
# The content update killed at random moments (GH_KILL_TRIALS trials, default 20).
bash tests/kill_trials.sh build "${GH_KILL_TRIALS:-20}"

if [ "${GH_SKIP_SANITIZE:-0}" != 1 ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGH_SANITIZE=ON -DGH_BENCH=OFF \
    -DCMAKE_CXX_FLAGS_DEBUG="$QUICK_FLAGS" -DCMAKE_C_FLAGS_DEBUG="$QUICK_FLAGS" >/dev/null
  cmake --build build-asan -j "$JOBS"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan -j "$JOBS" --output-on-failure
fi

if [ "${GH_SKIP_TSAN:-0}" != 1 ]; then
  # Only the test programs whose code runs on several threads (the binding's for its
  # states on several threads); the demo tests need the host and demo server programs,
  # which this build does not make.
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGH_TSAN=ON -DGH_BENCH=OFF \
    -DCMAKE_CXX_FLAGS_DEBUG="$QUICK_FLAGS" -DCMAKE_C_FLAGS_DEBUG="$QUICK_FLAGS" >/dev/null
  cmake --build build-tsan -j "$JOBS" --target test_net test_core test_binding test_engine
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
  build-tsan/test_core
  build-tsan/test_binding
  build-tsan/test_net --gtest_filter='-DemoFlowTest.*:DemoServerTest.*:DemoGameScreenTest.*'
  # The video player's worker and its frame ring, next to FFmpeg's frame threads.
  TSAN_OPTIONS="$TSAN_OPTIONS suppressions=$PWD/scripts/tsan-ffmpeg.supp" build-tsan/test_engine --gtest_filter='*Video*'
  unset TSAN_OPTIONS
fi

if [ "${GH_SKIP_FUZZ:-0}" != 1 ] && ls fuzz/*.cpp >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$QUICK_FLAGS" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$QUICK_FLAGS" \
    -DGH_FUZZ=ON -DGH_BENCH=OFF >/dev/null
  cmake --build build-fuzz -j "$JOBS" --target fuzz_all  # the libraries and the targets only
  bash scripts/fuzz.sh build-fuzz "${GH_FUZZ_SECONDS:-30}"
fi
