#!/usr/bin/env bash
# Standard mode with deleted files laid out over free clusters is not slower:
# `tarnwick ls -r` and `tarnwick recover` on a FAT32 and an exFAT volume of
# thousands of files, some deleted and some of those written around others,
# timed against the same commands of the build before deleted files were laid
# out (its `tarnwick` built from `git archive` into the bench data folder) and
# against The Sleuth Kit (fls -r, tsk_recover -e), all on page-cached images.
# The exFAT volume is written through exfat-fuse and needs root once.
set -euo pipefail
BUILD=$(cd "${1:?build folder}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
REPO=$(cd "$HERE/.." && pwd)
. "$HERE/lib.sh"
DATA="$BUILD/bench-data"
mkdir -p "$DATA"

# The reference: the commit before the one that laid deleted files out.
FIRST=$(git -C "$REPO" log --diff-filter=A --format=%H -- fs/fat/DeletedLayout.cpp | tail -1)
REF=$(git -C "$REPO" rev-parse "$FIRST^")
REF_BIN="$DATA/reference-build/tarnwick"
if [ "$(cat "$DATA/reference-build/commit" 2>/dev/null)" != "$REF" ]; then
  rm -rf "$DATA/reference-src" "$DATA/reference-build"
  mkdir -p "$DATA/reference-src"
  git -C "$REPO" archive "$REF" | tar -x -C "$DATA/reference-src"
  # ccache where the machine has it (./run does not install it).
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S "$DATA/reference-src" -B "$DATA/reference-build" -G Ninja -DTARNWICK_GUI=OFF \
    "${launcher[@]}" >/dev/null
  nice cmake --build "$DATA/reference-build" --target tarnwick >/dev/null
  echo "$REF" > "$DATA/reference-build/commit"
fi

# The trees: 20,000 files of up to 24 KiB in 100 folders, and 2,000 larger.
make_tree() {  # make_tree DIR SEED COUNT MAXBYTES
  python3 - "$@" <<'PY'
import os, random, sys
root, seed, count, most = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rnd = random.Random(seed)
for i in range(count):
    path = os.path.join(root, "folder %03d" % (i % 100))
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, "item %05d-%d.dat" % (i, seed)), "wb") as out:
        out.write(rnd.randbytes(rnd.randint(0, most)))
PY
}
# Every fifth file of the first set goes, the larger files fill the holes
# and run past them, and every other one of those goes too.
FIRST_SET="$DATA/deleted-tree-1"
SECOND_SET="$DATA/deleted-tree-2"
if [ ! -d "$SECOND_SET" ]; then
  rm -rf "$FIRST_SET" "$SECOND_SET.tmp"
  make_tree "$FIRST_SET" 1 20000 24000
  make_tree "$SECOND_SET.tmp" 2 2000 60000
  mv "$SECOND_SET.tmp" "$SECOND_SET"
fi
gone_first() { (cd "$FIRST_SET" && find . -type f -name 'item *[05]-1.dat' | sort); }
gone_second() { (cd "$SECOND_SET" && find . -type f -name 'item *[02468]-2.dat' | sort); }

FAT="$DATA/deleted-fat32-20k.img"
if [ ! -f "$FAT" ]; then
  truncate -s 512M "$FAT.tmp"
  mkfs.fat -F 32 -s 8 -n DELETED "$FAT.tmp" >/dev/null
  export MTOOLS_SKIP_CHECK=1
  mcopy -s -m -i "$FAT.tmp" "$FIRST_SET"/* ::/
  gone_first | sed 's|^\./|::/|' | tr '\n' '\0' | xargs -0 mdel -i "$FAT.tmp"
  # No next-free hint in the FSInfo sector: mtools then allocates from the
  # lowest free cluster, as the holes need.
  printf '\xff\xff\xff\xff' | dd of="$FAT.tmp" bs=1 seek=1004 conv=notrunc status=none
  mcopy -s -m -o -i "$FAT.tmp" "$SECOND_SET"/* ::/
  gone_second | sed 's|^\./|::/|' | tr '\n' '\0' | xargs -0 mdel -i "$FAT.tmp"
  mv "$FAT.tmp" "$FAT"
fi

EXFAT="$DATA/deleted-exfat-20k.img"
if [ ! -f "$EXFAT" ] && [ "$(id -u)" -eq 0 ]; then
  truncate -s 512M "$EXFAT.tmp"
  mkfs.exfat -c 4K -L DELETED "$EXFAT.tmp" >/dev/null
  MNT=$(mktemp -d)
  LOOP=$(losetup -f --show "$EXFAT.tmp")
  trap 'mountpoint -q "$MNT" && umount "$MNT"; losetup -d "$LOOP"; rmdir "$MNT"' EXIT
  mount.exfat-fuse "$LOOP" "$MNT" 2>/dev/null
  cp -r "$FIRST_SET"/. "$MNT"/
  sync
  (cd "$MNT" && gone_first | tr '\n' '\0' | xargs -0 rm --)
  sync
  cp -r "$SECOND_SET"/. "$MNT"/
  sync
  (cd "$MNT" && gone_second | tr '\n' '\0' | xargs -0 rm --)
  umount "$MNT"
  losetup -d "$LOOP"
  rmdir "$MNT"
  trap - EXIT
  mv "$EXFAT.tmp" "$EXFAT"
fi

OUT="$DATA/deleted-out"
recover_with() { rm -rf "$OUT"; "$1" recover "$2" --out "$OUT"; }
recover_tsk() { rm -rf "$OUT"; tsk_recover -e "$1" "$OUT"; }

echo "load: $(uptime | sed 's/.*load average: //')"
# Starting the program (its shared libraries) is timed apart: the
# reference links fewer, and the ratios net of it are the work's own.
START=$(best_seconds 5 "$BUILD/tarnwick" --help)
START_REF=$(best_seconds 5 "$REF_BIN" --help)
echo "start: ${START}s, reference ${START_REF}s"
net() { printf '%.3f\n' "$(echo "($1 - $2) / ($3 - $4)" | bc -l)"; }
echo "reference: tarnwick of $(git -C "$REPO" log -1 --format='%h %s' "$REF" | cut -c1-70)"
for IMG in "$FAT" "$EXFAT"; do
  [ -f "$IMG" ] || { echo "$(basename "$IMG"): not made (exfat-fuse needs root)"; continue; }
  NAME=$(basename "$IMG" .img)
  cat "$IMG" > /dev/null  # into the page cache
  LISTED=$("$BUILD/tarnwick" ls -r "$IMG" | grep -vc '/$' || true)
  DELETED=$("$BUILD/tarnwick" ls -r --deleted "$IMG" | grep -vc '/$' || true)
  REBUILT=$("$BUILD/tarnwick" ls -r --deleted "$IMG" | grep -c 'rebuilt from fragments' || true)
  LS=$(best_seconds 5 "$BUILD/tarnwick" ls -r "$IMG")
  LS_REF=$(best_seconds 5 "$REF_BIN" ls -r "$IMG")
  FLS=$(best_seconds 5 fls -r "$IMG")
  REC=$(best_seconds 3 recover_with "$BUILD/tarnwick" "$IMG")
  REC_REF=$(best_seconds 3 recover_with "$REF_BIN" "$IMG")
  TSK=$(best_seconds 3 recover_tsk "$IMG")
  rm -rf "$OUT"
  echo "$NAME: $LISTED files listed, $DELETED deleted, $REBUILT rebuilt from fragments"
  echo "  ls -r:   ${LS}s, reference ${LS_REF}s, fls -r ${FLS}s"
  echo "  recover: ${REC}s, reference ${REC_REF}s, tsk_recover -e ${TSK}s"
  echo "RATIO $NAME ls tarnwick/reference: $(ratio "$LS" "$LS_REF")"
  echo "RATIO $NAME recover tarnwick/reference: $(ratio "$REC" "$REC_REF")"
  echo "RATIO $NAME ls tarnwick/reference net of start: $(net "$LS" "$START" "$LS_REF" "$START_REF") (target <= 1.1)"
  echo "RATIO $NAME recover tarnwick/reference net of start: $(net "$REC" "$START" "$REC_REF" "$START_REF") (target <= 1.1)"
  echo "RATIO $NAME ls tarnwick/fls: $(ratio "$LS" "$FLS")"
  echo "RATIO $NAME recover tarnwick/tsk_recover: $(ratio "$REC" "$TSK")"
done
