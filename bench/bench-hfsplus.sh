#!/usr/bin/env bash
# HFS+ listing and recovery against The Sleuth Kit on the same page-cached
# volume made by xorriso (40,000 small files in 200 folders and a few large
# ones): recursive listing against `fls -r -p`, recovery of everything against
# `tsk_recover -a`. Ratios below 1 mean faster than the peer tool.
set -euo pipefail
BUILD=$(cd "${1:?build folder}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib.sh"
DATA="$BUILD/bench-data/hfsplus"
IMG="$DATA/hfs.iso"
if [ ! -f "$IMG" ]; then
  rm -rf "$DATA" && mkdir -p "$DATA/src"
  for d in $(seq 1 200); do
    mkdir -p "$DATA/src/dir$d"
    for f in $(seq 1 200); do echo "file $d $f" > "$DATA/src/dir$d/f$f.txt"; done
  done
  for b in 1 2 3 4; do head -c $((64 * 1048576)) /dev/urandom > "$DATA/src/big$b.bin"; done
  xorriso -as mkisofs -quiet -hfsplus -o "$IMG.tmp" "$DATA/src" 2>/dev/null
  mv "$IMG.tmp" "$IMG"
  rm -rf "$DATA/src"
fi
# The HFS+ volume's first sector and size from the Apple partition map.
read -r START LEN < <(mmls "$IMG" | awk '/Apple_HFS/ {print $3+0, $5+0}')
MIB=$((LEN / 2048 + 1))
cat "$IMG" > /dev/null
OURS_LS=$(best_seconds 3 "$BUILD/bench_hfsplus" "$IMG" "$START" "$MIB" list)
FLS=$(best_seconds 3 fls -r -p -o "$START" "$IMG")
recover_ours() { rm -rf "$DATA/out" && mkdir -p "$DATA/out" && "$BUILD/bench_hfsplus" "$IMG" "$START" "$MIB" recover "$DATA/out"; }
recover_tsk() { rm -rf "$DATA/out" && mkdir -p "$DATA/out" && tsk_recover -a -o "$START" "$IMG" "$DATA/out"; }
OURS_RC=$(best_seconds 3 recover_ours)
TSK_RC=$(best_seconds 3 recover_tsk)
rm -rf "$DATA/out"
echo "volume: $((LEN / 2048)) MiB, 40,000 small files and 4 x 64 MiB, page-cached"
echo "list:    ours ${OURS_LS}s, fls -r ${FLS}s"
echo "recover: ours ${OURS_RC}s, tsk_recover -a ${TSK_RC}s"
echo "RATIO hfsplus-list/fls: $(ratio "$OURS_LS" "$FLS") (target <= 1)"
echo "RATIO hfsplus-recover/tsk_recover: $(ratio "$OURS_RC" "$TSK_RC") (target <= 1)"
