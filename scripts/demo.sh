#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo: a content update end to end.
#   1. packs two versions of the demo content: 1.0.0 (the installed application) and
#      1.0.1 (a changed script and a changed bundle), with the package server's tree;
#   2. serves 1.0.1 with nginx (in the foreground, from a configuration in a temporary
#      folder, on a free loopback port, stopped by its process id) and checks that every
#      listed file is served with its listed MD5;
#   3. starts the demo game server;
#   4. runs the installed 1.0.0 on the emulated phone with --yes: the version check, the
#      confirmation (answered by --yes), the downloads with the progress bar, the
#      finishing step; then the downloaded 1.0.1 scripts log in through the SDK and to the
#      demo game server; the level then plays on for DEMO_PLAY_SECONDS (default 25) with
#      the hero walking the demo's scripted path, a picture of the game screen is taken
#      (--screenshot), the run writes its profile (--profile-out), `gamehost report` turns
#      it into demo-output/profile-report.html and headless Chromium (when installed)
#      pictures the report: demo-output/game-screen.png and profile-report.png.
# GH_JOBS sets the build's parallel jobs (default: the number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "${GH_JOBS:-$(nproc)}" --target gamehost demoserver

work=$(mktemp -d)
nginx_pid=""
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
say() { echo "demo: $*" >&2; }

accepts() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# --- the package server: nginx on a free loopback port, serving $work/root ----------------
nginx_bin=/usr/sbin/nginx
[ -x "$nginx_bin" ] || nginx_bin=nginx
mkdir -p "$work/root/www" "$work/nginx/tmp"
start_nginx() {  # $1: port; sets nginx_pid when nginx accepts connections on it
  cat >"$work/nginx/nginx.conf" <<EOF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  default_type application/octet-stream;
  client_body_temp_path $work/nginx/tmp/body;
  proxy_temp_path $work/nginx/tmp/proxy;
  fastcgi_temp_path $work/nginx/tmp/fastcgi;
  sendfile on;
  server {
    listen 127.0.0.1:$1;
    root $work/root;
  }
}
EOF
  "$nginx_bin" -p "$work/nginx/" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" &
  local pid=$!
  for _ in $(seq 1 200); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null || true; return 1; }
    if accepts "$1"; then nginx_pid=$pid; return 0; fi
    sleep 0.025
  done
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
  return 1
}
web_port=""
for _ in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 40000))
  accepts "$port" && continue
  if start_nginx "$port"; then web_port=$port; break; fi
done
[ -n "$web_port" ] || { say "nginx did not start: $(cat "$work/nginx/error.log" 2>/dev/null)"; exit 1; }
web_url="http://127.0.0.1:$web_port/www/"
say "package server: nginx (pid $nginx_pid) at $web_url"

# --- the demo game server ---------------------------------------------------------------
./build/demoserver --port 0 --port-file "$work/game-port" --quiet &
server_pid=$!
for _ in $(seq 1 100); do [ -s "$work/game-port" ] && break; sleep 0.05; done
[ -s "$work/game-port" ] || { say "the demo game server did not start"; exit 1; }
game_port=$(cat "$work/game-port")
say "demo game server at 127.0.0.1:$game_port"

# --- two versions of the content ----------------------------------------------------------
# The emulated phone is a test device (its identifier is the settings' testDeviceId), so
# the update flow asks the local package server (webUrl) for the URL list.
device_id=0123456789abcdef0123456789abcdef
cat >"$work/device.json" <<EOF
{"deviceUniqueIdentifier": "$device_id", "networkType": "wifi"}
EOF
make_source() {  # $1: folder
  cp -r content/demo "$1"
  sed -i -e "s#\"webUrl\": *\"[^\"]*\"#\"webUrl\": \"$web_url\"#" \
         -e "s#\"socketPort\": *[0-9]*#\"socketPort\": $game_port#" \
         -e "1a\\  \"testDeviceId\": \"$device_id\"," "$1/settings.json"
  # The level plays on after the server's push, the hero walking its path, for the profile.
  printf 'afterPushSeconds = %s\nwalkPath = 1\n' "${DEMO_PLAY_SECONDS:-25}" >"$1/bundles/demo/level/play.txt"
}
make_source "$work/v1"
make_source "$work/v2"
# The newer content: a changed script and a changed bundle.
sed -i 's#^  print("demo: Main ran#  print("demo: this is the newer content (1.0.1): a changed script and bundle")\n  print("demo: Main ran#' \
  "$work/v2/Lua/Main.lua"
echo "Welcome to the GameHost demo, content 1.0.1." >"$work/v2/bundles/demo/welcome.txt"

./build/gamehost pack "$work/v1" --version 1.0.0 --app "$work/oldapp" >/dev/null
./build/gamehost pack "$work/v2" --version 1.0.1 --app "$work/newapp" --server "$work/root/www" --base-url "$web_url" >/dev/null
say "packed 1.0.0 into $work/oldapp and 1.0.1 into $work/root/www"

# Every listed file is served, with its listed MD5.
list="$web_url"android/StreamingAssets/files.txt
curl -fsS "$web_url"UrlConfig.xml -o /dev/null
curl -fsS "$list" -o "$work/files.txt"
mkdir -p "$work/fetched"
while IFS='|' read -r path md5 _; do
  mkdir -p "$(dirname "$work/fetched/$path")"
  curl -fsS "$web_url"android/StreamingAssets/"$path" -o "$work/fetched/$path"
  echo "$md5  $work/fetched/$path"
done <"$work/files.txt" | md5sum --quiet -c -
say "the package server serves the URL list and all $(wc -l <"$work/files.txt") listed files of 1.0.1"

# --- the update --------------------------------------------------------------------------
say "starting the installed 1.0.0 on the emulated phone"
mkdir -p demo-output
# Frame 450 (15 s at 30 frames a second) is on the game screen: the update and the login
# take a few seconds, the level then plays on for DEMO_PLAY_SECONDS.
./build/gamehost run --app "$work/oldapp" --data "$work/data" --platform android --device "$work/device.json" \
  --yes --frames 6000 --profile-out "$work/profile.jsonl" --screenshot 450:demo-output/game-screen.png
# The run's profile, one line per frame, as a page with plots (kept after the demo).
cp "$work/profile.jsonl" demo-output/profile.jsonl
./build/gamehost report demo-output/profile.jsonl -o demo-output/profile-report.html
say "the run's profile ($(wc -l <demo-output/profile.jsonl) frames) and its report: demo-output/profile.jsonl, demo-output/profile-report.html"
say "the game screen at frame 450: demo-output/game-screen.png"
# The report as a picture, as the report's browser test takes it.
if command -v chromium >/dev/null 2>&1; then
  timeout 90 chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --user-data-dir="$work/chromium" \
    --window-size=1200,1000 --screenshot="$PWD/demo-output/profile-report.png" \
    "file://$PWD/demo-output/profile-report.html" >/dev/null 2>&1 &&
    say "the report as a picture: demo-output/profile-report.png"
fi
version=$(find "$work/data" -name version.txt -path '*/version.txt' -print -quit)
[ -n "$version" ] && say "the data directory now holds $(cat "$version")"
