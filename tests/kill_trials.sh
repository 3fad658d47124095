#!/usr/bin/env bash
# Kill trials of the content update: packs two versions of a small game, serves the newer
# with nginx, and runs `gamehost run --platform android --yes` on the older installed one,
# killing it with SIGKILL at a random moment, then running it again, until a run
# completes. The newer Main.lua checks, whenever the scripts start, that every file of the
# server's list is in the data directory with its listed MD5 (prints "content OK" or
# "content BAD"); at the end the data directory must equal the server's tree (the digest
# cache file aside).
#   tests/kill_trials.sh [BUILD_DIR] [TRIALS]      (TRIALS also from GH_KILL_TRIALS; default 20)
set -euo pipefail
BUILD=${1:-build}
TRIALS=${2:-${GH_KILL_TRIALS:-20}}
GAMEHOST=$(realpath "$BUILD/gamehost")
NGINX=$( [ -x /usr/sbin/nginx ] && echo /usr/sbin/nginx || command -v nginx )
WORK=$(mktemp -d /tmp/gh-kill-XXXXXX)
NGINX_PID=
cleanup() {
  [ -n "$NGINX_PID" ] && kill "$NGINX_PID" 2>/dev/null && wait "$NGINX_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

# The game's source at a version: bundles big enough that the downloads take a while.
make_source() {  # DIR VERSION
  local dir=$1 version=$2
  mkdir -p "$dir/Lua" "$dir/bundles" "$dir/files"
  cat >"$dir/settings.json" <<EOF
{"appVersion": "1.0.0", "packageIdentifier": "com.gamehost.killtrial", "webUrl": "$BASE",
 "hotupdate.retryDelayMs": 20, "hotupdate.retryDelayMaxMs": 200}
EOF
  cat >"$dir/Lua/Main.lua" <<'EOF'
-- VERSION_MARK
local function check(ok, body)
  if not ok then print("content UNKNOWN: " .. tostring(body)); GameHost.Util.QuitGame(); return end
  local bad = 0
  for line in string.gmatch(body, "[^\n]+") do
    local path, md5 = string.match(line, "^([^|]+)|([^|]+)|")
    local got = "missing"
    pcall(function() got = GameHost.Util.md5file(GameHost.Util.DataPath .. path) end)
    if got ~= md5 then bad = bad + 1; print("content BAD: " .. path .. " " .. got) end
  end
  print(bad == 0 and "content OK" or "content BAD")
  GameHost.Util.QuitGame()
end
function Main()
  GameHost.HttpManager.Instance:HttpGet(GameHost.AppConst.HotUpdateUrl .. "android/StreamingAssets/files.txt", check)
end
EOF
  sed -i "s/VERSION_MARK/content $version/" "$dir/Lua/Main.lua"
  for i in $(seq 1 40); do
    mkdir -p "$dir/bundles/b$i"
    { echo "version $version bundle $i"; head -c $((20000 + i * 3000)) /dev/zero | tr '\0' "$(printf \\$((101 + i % 20)))"; } \
      >"$dir/bundles/b$i/data.txt"
  done
  { echo "version $version"; head -c 3000000 /dev/zero | tr '\0' 'x'; } >"$dir/files/big.bin"
}

# A loopback port below the ephemeral range that nothing listens on. The packed content
# names it, so it is chosen first; a port lost to another program is tried again.
start_server() {
  while :; do
    PORT=$((20000 + RANDOM % 12000))
    (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null || break
  done
  BASE="http://127.0.0.1:$PORT/"
  rm -rf "$WORK/src1" "$WORK/src2" "$WORK/app" "$WORK/app2" "$WORK/www" "$WORK/nginx"
  make_source "$WORK/src1" 1.0.0
  make_source "$WORK/src2" 1.0.1
  "$GAMEHOST" pack "$WORK/src1" --version 1.0.0 --app "$WORK/app" >/dev/null
  "$GAMEHOST" pack "$WORK/src2" --version 1.0.1 --app "$WORK/app2" --server "$WORK/www" --base-url "$BASE" >/dev/null
  mkdir -p "$WORK/nginx/tmp"
  cat >"$WORK/nginx/nginx.conf" <<CONF
daemon off; master_process off; worker_processes 1;
pid $WORK/nginx/nginx.pid; error_log $WORK/nginx/error.log warn;
events { worker_connections 1024; }
http { access_log off; default_type application/octet-stream;
  client_body_temp_path $WORK/nginx/tmp/body; proxy_temp_path $WORK/nginx/tmp/proxy;
  fastcgi_temp_path $WORK/nginx/tmp/fastcgi;
  server { listen 127.0.0.1:$PORT; root $WORK/www; limit_rate 4m; }
}
CONF
  "$NGINX" -p "$WORK/nginx/" -c "$WORK/nginx/nginx.conf" -e "$WORK/nginx/error.log" 2>/dev/null &
  NGINX_PID=$!
  for _ in $(seq 1 200); do
    curl -s -o /dev/null "${BASE}UrlConfig.xml" && return 0
    kill -0 "$NGINX_PID" 2>/dev/null || break
    sleep 0.05
  done
  kill "$NGINX_PID" 2>/dev/null || true
  wait "$NGINX_PID" 2>/dev/null || true
  NGINX_PID=
  return 1
}
started=0
for _ in 1 2 3 4 5; do
  if start_server; then started=1; break; fi
done
[ "$started" = 1 ] || { echo "nginx did not start"; cat "$WORK/nginx/error.log"; exit 1; }

kills=0 runs=0 checked=0 bad=0 partials=0
for trial in $(seq 1 "$TRIALS"); do
  DATA="$WORK/data"
  rm -rf "$DATA"; mkdir -p "$DATA"
  while :; do
    runs=$((runs + 1))
    "$GAMEHOST" run --app "$WORK/app" --data "$DATA" --platform android --yes --frames 20000 \
      >"$WORK/out.txt" 2>"$WORK/err.txt" &
    pid=$!
    # A kill somewhere in the first 1.5 seconds (a whole update takes about a second).
    sleep "$(awk -v s="$RANDOM" 'BEGIN { printf "%.3f", (s % 1500) / 1000 }')"
    if kill -KILL "$pid" 2>/dev/null; then
      wait "$pid" 2>/dev/null || true
      partials=$((partials + $(find "$DATA" -name '*.ghresume' | wc -l)))
      if grep -q "^content" "$WORK/out.txt"; then checked=$((checked + 1)); fi
      if grep -q "^content BAD" "$WORK/out.txt"; then bad=$((bad + 1)); cat "$WORK/out.txt"; fi
      # Killed before it could finish: another run picks up where it stopped.
      if ! grep -q "^content OK" "$WORK/out.txt"; then kills=$((kills + 1)); continue; fi
    else
      wait "$pid" || { echo "trial $trial: gamehost failed"; tail -20 "$WORK/err.txt"; exit 1; }
    fi
    if grep -q "^content OK" "$WORK/out.txt"; then checked=$((checked + 1)); break; fi
    if grep -q "^content BAD" "$WORK/out.txt"; then bad=$((bad + 1)); cat "$WORK/out.txt"; break; fi
    echo "trial $trial: the run ended without reaching the scripts"; tail -20 "$WORK/err.txt"; exit 1
  done
  # The data directory now equals the server's tree (lists and digest cache aside).
  if ! diff -r -x .gamehost-digests "$DATA/demo" "$WORK/www/android/StreamingAssets" -x files.txt \
      -x files.txt.sig >"$WORK/diff.txt"; then
    echo "trial $trial: the data directory differs from the server's tree"; head -20 "$WORK/diff.txt"; bad=$((bad + 1))
  fi
done
echo "kill trials: $TRIALS trials, $runs runs, $kills killed before completing, $checked script checks," \
  "$partials partial bodies left for resuming, $bad bad"
[ "$bad" -eq 0 ]
