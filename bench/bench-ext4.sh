#!/usr/bin/env bash
# ext4 listing and whole-volume recovery against The Sleuth Kit in the same
# run: `tarnwick ls -r` (with its time, size and permission columns, live and
# deleted entries, the journal read) against `fls -r`, `tarnwick ls -r
# --deleted` against `fls -r -d`, `tarnwick recover` against `tsk_recover -a`,
# on a page-cached ext4 volume of about 100,000 files in 100 folders, of which
# about 2,000 files and one folder were deleted with debugfs.
set -euo pipefail
BUILD=$(cd "${1:?build folder}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib.sh"
DATA="$BUILD/bench-data"
IMG="$DATA/ext4-100k-deleted.img"
mkdir -p "$DATA"
if [ ! -f "$IMG" ]; then
  SRC="$DATA/ext4-100k-src"
  rm -rf "$SRC"
  python3 - "$SRC" <<'PY'
import os, random, sys
root = sys.argv[1]
random.seed(4)
blob = os.urandom(1 << 16)
for d in range(100):
    folder = os.path.join(root, "d%03d" % d)
    os.makedirs(folder)
    for f in range(1000):
        size = random.randrange(0, 8192)
        start = random.randrange(0, len(blob) - size)
        with open(os.path.join(folder, "f%04d.bin" % f), "wb") as out:
            out.write(blob[start:start + size])
PY
  mke2fs -q -F -t ext4 -b 4096 -N 120000 -d "$SRC" "$IMG.tmp" 1200M
  {
    for d in $(seq 0 98); do
      for f in $(seq "$d" 100 999); do printf 'rm d%03d/f%04d.bin\n' "$d" "$f"; done
    done
    for f in $(seq 0 999); do printf 'rm d099/f%04d.bin\n' "$f"; done
    echo 'rmdir d099'
  } | debugfs -w -f - "$IMG.tmp" > /dev/null 2>&1
  mv "$IMG.tmp" "$IMG"
  rm -rf "$SRC"
fi
cat "$IMG" > /dev/null  # into the page cache
OUT="$DATA/ext4-out"
entries=$("$BUILD/tarnwick" ls -r "$IMG" | wc -l)
deleted=$("$BUILD/tarnwick" ls -r --deleted "$IMG" | wc -l)
LIST=$(best_seconds 3 "$BUILD/tarnwick" ls -r "$IMG")
FLS=$(best_seconds 3 fls -r "$IMG")
DLIST=$(best_seconds 3 "$BUILD/tarnwick" ls -r --deleted "$IMG")
DFLS=$(best_seconds 3 fls -r -d "$IMG")
recover() { rm -rf "$OUT"; "$BUILD/tarnwick" recover "$IMG" --out "$OUT"; }
tsk() { rm -rf "$OUT"; mkdir -p "$OUT"; tsk_recover -a "$IMG" "$OUT"; }
REC=$(best_seconds 2 recover)
TSK=$(best_seconds 2 tsk)
rm -rf "$OUT"
echo "image: ext4, 1200 MiB, $entries entries ($deleted deleted), page-cached"
echo "list:    tarnwick ${LIST}s   fls -r ${FLS}s"
echo "deleted: tarnwick ${DLIST}s   fls -r -d ${DFLS}s"
echo "recover: tarnwick ${REC}s   tsk_recover -a ${TSK}s"
echo "RATIO ext4-list/fls: $(ratio "$LIST" "$FLS") (target <= 1)"
echo "RATIO ext4-list-deleted/fls-d: $(ratio "$DLIST" "$DFLS") (target <= 1)"
echo "RATIO ext4-recover/tsk_recover: $(ratio "$REC" "$TSK") (target <= 1)"
