#!/usr/bin/env bash
# Builds the Debian package from a build folder, unpacks it into a throwaway
# root and checks it: the programs, data, menu entry, icon and AppStream
# metadata in their places, the control fields, the entry and metadata valid,
# and both programs start from the unpacked tree (the desktop program as far
# as its --version, the command line carving with the installed signatures).
set -euo pipefail
BUILD=$(cd "${1:?build folder}" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$WORK" && cpack --config "$BUILD/CPackConfig.cmake" -B "$WORK/out" >/dev/null)
DEB=$(ls "$WORK"/out/tarnwick_*.deb)
[ -f "$DEB" ] || fail "no package"

LIST=$(dpkg-deb -c "$DEB" | awk '{print $6}')
for path in ./usr/bin/tarnwick ./usr/bin/tarnwick-gui ./usr/share/tarnwick/FileSetting.txt \
            ./usr/share/tarnwick/Manual.html \
            ./usr/share/applications/example.velmora.Tarnwick.desktop \
            ./usr/share/icons/hicolor/scalable/apps/example.velmora.Tarnwick.svg \
            ./usr/share/metainfo/example.velmora.Tarnwick.metainfo.xml; do
  grep -qx "$path" <<<"$LIST" || fail "$path is not in the package"
done
DEPENDS=$(dpkg-deb -f "$DEB" Depends)
for lib in libqt6widgets6 libqt6dbus6 libblkid1; do
  grep -q "$lib" <<<"$DEPENDS" || fail "Depends lacks $lib: $DEPENDS"
done
[ "$(dpkg-deb -f "$DEB" Package)" = tarnwick ] || fail "package name"

# apt resolves its dependencies on this Debian system (a simulated install).
apt-get install --simulate "$DEB" 2>/dev/null | grep -q '^Inst tarnwick' ||
  fail "apt cannot install the package: $(apt-get install --simulate "$DEB" 2>&1 | tail -3)"

ROOT="$WORK/root"
dpkg-deb -x "$DEB" "$ROOT"
desktop-file-validate "$ROOT/usr/share/applications/example.velmora.Tarnwick.desktop"
appstreamcli validate --no-net --pedantic \
  "$ROOT/usr/share/metainfo/example.velmora.Tarnwick.metainfo.xml" >/dev/null ||
  appstreamcli validate --no-net "$ROOT/usr/share/metainfo/example.velmora.Tarnwick.metainfo.xml"
grep -q '^Exec=tarnwick-gui' "$ROOT/usr/share/applications/example.velmora.Tarnwick.desktop" ||
  fail "the menu entry does not start tarnwick-gui"

"$ROOT/usr/bin/tarnwick-gui" --version | grep -q "tarnwick-gui 1.0" || fail "tarnwick-gui --version"
# The installed command line finds its signatures in share/tarnwick.
printf '\x89PNG\r\n\x1a\n' >"$WORK/carve.img"
truncate -s 2M "$WORK/carve.img"
"$ROOT/usr/bin/tarnwick" carve "$WORK/carve.img" --list | grep -qi png ||
  fail "the installed tarnwick carve did not use the installed FileSetting.txt"
echo "package ok: $(basename "$DEB") ($(wc -l <<<"$LIST") entries)"
