#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the demo and the benchmarks need,
# only those that are missing, then builds the LuaJIT the host links (scripts/build_luajit.sh).
set -euo pipefail
PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-dev
  dpkg-dev luajit libasio-dev libcurl4-openssl-dev libssl-dev openssl
  libsqlite3-dev libsqlitecpp-dev libpugixml-dev nlohmann-json3-dev libzip-dev
  libglm-dev librecast-dev libfmt-dev libcli11-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev libre2-dev
  lua-cjson lua-socket curl nginx-light aria2 zip libbullet-dev libtweeny-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev ffmpeg
  chromium libstb-dev
  libosmesa6-dev libcairo2-dev libpango1.0-dev fonts-noto-cjk
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# npm installs the report page's charting library at configure time; a machine whose Node.js
# came from elsewhere (with its own npm) keeps it, since Debian's npm would replace that Node.js.
command -v npm >/dev/null || missing+=(nodejs npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
bash "$(dirname "$0")/build_luajit.sh"
