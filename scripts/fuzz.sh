#!/usr/bin/env bash
# scripts/fuzz.sh BUILD_DIR SECONDS [JOBS]: runs every fuzz target for SECONDS on its corpus
# (fuzz/corpus/<name>/, seeds committed; new inputs go to a scratch copy), JOBS targets at a
# time (default: the number of cores). Each target still gets its whole SECONDS.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1; seconds=$2; jobs=${3:-$(nproc)}
results=$(mktemp -d)

run_target() {
  local bin=$1 name work
  name=$(basename "$bin"); name=${name#fuzz_}
  work=$(mktemp -d)
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$work/"
  if "$bin" -max_total_time="$seconds" -print_final_stats=1 "$work" >"$work.log" 2>&1; then
    echo "fuzz $name: ok ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work.log" || true))" >"$results/$name.ok"
  else
    { echo "fuzz $name: FAILED"; tail -n 40 "$work.log"; } >"$results/$name.failed"
  fi
  rm -rf "$work" "$work.log"
}

running=0
for bin in "$build"/fuzz_*; do
  run_target "$bin" &
  running=$((running+1))
  if [ "$running" -ge "$jobs" ]; then wait -n || true; running=$((running-1)); fi
done
wait
cat "$results"/* 2>/dev/null || true
passed=$(find "$results" -name '*.ok' | wc -l); failed=$(find "$results" -name '*.failed' | wc -l)
rm -rf "$results"
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
