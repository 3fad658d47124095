#!/usr/bin/env bash
# Builds the LuaJIT the host links: Debian bookworm's `luajit` source package (Debian's own
# patches applied) plus our fix in cmake/luajit/, built the way Debian builds it (its
# compiler flags, PREFIX=/usr so the module search paths are Debian's), the static library
# position-independent. The result (bin/luajit, include/, lib/<multiarch>/libluajit-5.1.a)
# lands in .deps/luajit-<Debian version>-<key>/, where <key> hashes the patch and this
# script; cmake/Dependencies.cmake finds it by that key. A present cache is reused.
set -euo pipefail
cd "$(dirname "$0")/.."
PATCH=cmake/luajit/trace-exit-gc.patch
KEY=$(cat "$PATCH" scripts/build_luajit.sh | sha256sum | cut -c1-12)
for dir in .deps/luajit-*-"$KEY"; do
  if [ -f "$dir/bin/luajit" ]; then exit 0; fi
done

SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
have_source() { apt-get source --print-uris -qq luajit/bookworm >/dev/null 2>&1; }
if ! have_source; then
  $SUDO apt-get update -qq
  if ! have_source; then
    echo "setup: adding a deb-src entry for bookworm (apt-get source)"
    $SUDO tee /etc/apt/sources.list.d/gamehost-deb-src.sources >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    $SUDO apt-get update -qq
  fi
fi

echo "setup: building LuaJIT from Debian's source with cmake/luajit/trace-exit-gc.patch"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/gh-luajit.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
# apt fetches as its own unprivileged user when it can write the folder.
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then chown _apt "$WORK"; fi
(cd "$WORK" && apt-get source -qq luajit/bookworm >/dev/null)
SRC=$(find "$WORK" -mindepth 1 -maxdepth 1 -type d -name 'luajit-*')
VERSION=$(cd "$SRC" && dpkg-parsechangelog -S Version)
patch -d "$SRC" -p1 --forward --quiet <"$PATCH"

MULTIARCH=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
export CFLAGS="$(dpkg-buildflags --get CFLAGS) -fPIC" LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
make -C "$SRC" -j "${GH_JOBS:-$(nproc)}" amalg PREFIX=/usr MULTILIB="lib/$MULTIARCH" Q= E=@: >"$WORK/build.log" 2>&1 ||
  { tail -n 40 "$WORK/build.log"; echo "setup: the LuaJIT build failed" >&2; exit 1; }
make -C "$SRC" install PREFIX=/usr MULTILIB="lib/$MULTIARCH" DESTDIR="$WORK/stage" LDCONFIG=: >/dev/null
STAGE="$WORK/stage/usr"
# Only the static library is linked; the command-line binary is the one of this build.
rm -f "$STAGE/lib/$MULTIARCH"/libluajit-5.1.so*
mv "$STAGE"/bin/luajit-* "$STAGE/bin/luajit"  # as Debian names it
"$STAGE/bin/luajit" -e 'assert(jit.status())'

DEST=".deps/luajit-$VERSION-$KEY"
mkdir -p .deps
rm -rf "$DEST" "$DEST.partial"
mv "$STAGE" "$DEST.partial" && mv -T "$DEST.partial" "$DEST"
# Caches of an older patch or script.
find .deps -mindepth 1 -maxdepth 1 -name 'luajit-*' ! -name "luajit-$VERSION-$KEY" -exec rm -rf {} +
echo "setup: LuaJIT $VERSION in $DEST"
