#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo client.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target gamehost
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
./build/gamehost run --app content/demo --data "$data" --platform desktop
