#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo: the demo game server on loopback,
# then the client, whose scripts connect, log in and print the server's replies.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target gamehost demoserver

work=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The demo content's settings name the server's address (127.0.0.1:8091).
./build/demoserver --port 8091 --port-file "$work/port" --quiet &
server=$!
for _ in $(seq 1 100); do [ -s "$work/port" ] && break; sleep 0.05; done
[ -s "$work/port" ] || { echo "demo: the demo game server did not start (is port 8091 in use?)" >&2; exit 1; }

# content/demo is a packer source folder: pack it into an installed application first.
./build/gamehost pack content/demo --version 1.0.0 --app "$work/app" >/dev/null
./build/gamehost run --app "$work/app" --data "$work/data" --platform desktop --frames 600
