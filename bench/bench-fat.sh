#!/usr/bin/env bash
# FAT32 listing and recovery against The Sleuth Kit on the same page-cached
# image: ~100,000 files in 1,000 folders (made once with mkfs.fat + mcopy).
#   list:    tarnwick ls -r      vs  fls -r        (target: at most half fls's time)
#   recover: tarnwick recover    vs  tsk_recover -a (target: no more than its time)
# Peak memory of both tarnwick runs is reported too.
set -euo pipefail
BUILD=$(cd "${1:?build folder}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib.sh"
DATA="$BUILD/bench-data"
IMG="$DATA/fat32-100k.img"
FOLDERS=${FAT_BENCH_FOLDERS:-1000}
PER=${FAT_BENCH_FILES_PER_FOLDER:-100}

if [ ! -f "$IMG" ]; then
  mkdir -p "$DATA"
  TREE="$DATA/fat-tree"
  rm -rf "$TREE"
  python3 - "$TREE" "$FOLDERS" "$PER" <<'PY'
import os, random, sys
root, folders, per = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rnd = random.Random(7)
for d in range(folders):
    path = os.path.join(root, f"Folder {d // 100:02d}", f"collection-{d:04d}")
    os.makedirs(path)
    for f in range(per):
        with open(os.path.join(path, f"document number {f:05d}.dat"), "wb") as out:
            out.write(rnd.randbytes(rnd.randint(0, 6000)))
PY
  truncate -s 2G "$IMG.tmp"
  mkfs.fat -F 32 -s 8 -n BENCH "$IMG.tmp" >/dev/null
  MTOOLS_SKIP_CHECK=1 mcopy -s -m -i "$IMG.tmp" "$TREE"/* ::/
  rm -rf "$TREE"
  mv "$IMG.tmp" "$IMG"
fi
cat "$IMG" > /dev/null  # into the page cache

OUT="$DATA/fat-out"
recover_ours() { rm -rf "$OUT"; "$BUILD/tarnwick" recover "$IMG" --out "$OUT"; }
recover_tsk() { rm -rf "$OUT"; tsk_recover -a "$IMG" "$OUT"; }
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

FILES=$("$BUILD/tarnwick" ls -r "$IMG" | grep -vc '/$' || true)
LS=$(best_seconds 3 "$BUILD/tarnwick" ls -r "$IMG")
FLS=$(best_seconds 3 fls -r "$IMG")
REC=$(best_seconds 2 recover_ours)
TSK=$(best_seconds 2 recover_tsk)
LS_MEM=$(peak_kib "$BUILD/tarnwick" ls -r "$IMG")
REC_MEM=$(peak_kib sh -c "rm -rf '$OUT'; '$BUILD/tarnwick' recover '$IMG' --out '$OUT'")
rm -rf "$OUT"

echo "image: $(($(stat -c %s "$IMG") / 1048576)) MiB FAT32, $FILES files, page-cached"
echo "tarnwick ls -r:   ${LS}s   (peak ${LS_MEM} KiB)"
echo "fls -r:           ${FLS}s"
echo "tarnwick recover: ${REC}s  (peak ${REC_MEM} KiB)"
echo "tsk_recover -a:   ${TSK}s"
echo "RATIO list tarnwick/fls: $(ratio "$LS" "$FLS") (target <= 0.5)"
echo "RATIO recover tarnwick/tsk_recover: $(ratio "$REC" "$TSK") (target <= 1.0)"
