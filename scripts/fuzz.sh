#!/usr/bin/env bash
# scripts/fuzz.sh BUILD_DIR SECONDS: runs every fuzz target for SECONDS on its corpus
# (fuzz/corpus/<name>/, seeds committed; new inputs go to a scratch copy).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1; seconds=$2
passed=0; failed=0
for bin in "$build"/fuzz_*; do
  name=$(basename "$bin"); name=${name#fuzz_}
  work=$(mktemp -d)
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$work/"
  if "$bin" -max_total_time="$seconds" -print_final_stats=1 "$work" >"$work.log" 2>&1; then
    passed=$((passed+1)); echo "fuzz $name: ok ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work.log" || true))"
  else
    failed=$((failed+1)); echo "fuzz $name: FAILED"; tail -n 40 "$work.log"
  fi
  rm -rf "$work" "$work.log"
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
