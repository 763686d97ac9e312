#!/usr/bin/env bash
# NTFS listing and whole-volume recovery against The Sleuth Kit in the same
# run: `tarnwick ls -r` against `fls -r`, `tarnwick recover` against
# `tsk_recover -a`, on a page-cached NTFS volume of about 32,000 files in 100
# folders written by ntfs-3g (made once; the mount needs root). The memory
# `tarnwick ls -r` takes is shown per MFT record.
set -euo pipefail
BUILD=$(cd "${1:?build folder}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib.sh"
DATA="$BUILD/bench-data"
IMG="$DATA/ntfs-32k.img"
mkdir -p "$DATA"
if [ ! -f "$IMG" ]; then
  [ "$(id -u)" -eq 0 ] || { echo "skipped: making the NTFS volume needs root (ntfs-3g mount)"; exit 0; }
  MNT=$(mktemp -d)
  trap 'mountpoint -q "$MNT" && umount "$MNT"; rmdir "$MNT"' EXIT
  truncate -s 600M "$IMG.tmp"
  mkntfs -F -q -f -c 4096 "$IMG.tmp" >/dev/null 2>&1
  ntfs-3g "$IMG.tmp" "$MNT"
  python3 - "$MNT" <<'PY'
import os, random, sys
root = sys.argv[1]
random.seed(4)
blob = os.urandom(1 << 16)
for d in range(100):
    folder = os.path.join(root, "d%03d" % d)
    os.makedirs(folder)
    for f in range(320):
        size = random.randrange(0, 8192)
        start = random.randrange(0, len(blob) - size)
        with open(os.path.join(folder, "f%04d.bin" % f), "wb") as out:
            out.write(blob[start:start + size])
PY
  umount "$MNT"
  mv "$IMG.tmp" "$IMG"
fi
cat "$IMG" > /dev/null  # into the page cache
OUT="$DATA/ntfs-out"
entries=$("$BUILD/tarnwick" ls -r "$IMG" | wc -l)
records=$(fls -r "$IMG" | wc -l)
LIST=$(best_seconds 3 "$BUILD/tarnwick" ls -r "$IMG")
FLS=$(best_seconds 3 fls -r "$IMG")
recover() { rm -rf "$OUT"; "$BUILD/tarnwick" recover "$IMG" --out "$OUT"; }
tsk() { rm -rf "$OUT"; mkdir -p "$OUT"; tsk_recover -a "$IMG" "$OUT"; }
REC=$(best_seconds 2 recover)
TSK=$(best_seconds 2 tsk)
rm -rf "$OUT"
RSS=$( { /usr/bin/time -f %M "$BUILD/tarnwick" ls -r "$IMG" >/dev/null; } 2>&1 | tail -1)
echo "image: NTFS, 600 MiB, $entries entries ($records fls lines), page-cached"
echo "list:    tarnwick ${LIST}s   fls -r ${FLS}s"
echo "recover: tarnwick ${REC}s   tsk_recover -a ${TSK}s"
echo "memory:  tarnwick ls -r ${RSS} KiB peak, $((RSS * 1024 / entries)) bytes per entry"
echo "RATIO ntfs-list/fls: $(ratio "$LIST" "$FLS") (target <= 0.5)"
echo "RATIO ntfs-recover/tsk_recover: $(ratio "$REC" "$TSK") (target <= 1)"
