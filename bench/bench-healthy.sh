#!/usr/bin/env bash
# Reads of a healthy medium must not pay for surviving bad sectors: the
# boot-record scan (`volumes --scan`) and carving (`carve --list`) of a
# page-cached 2 GiB image, timed with this build, with the build of the
# last commit before the reader learned to retry, zero-fill and skip (built
# once, `tarnwick` only, under the bench data folder), and against `cat`.
#   bench/bench-healthy.sh BUILD        (BENCH_RUNS=N: best of N, default 3)
set -euo pipefail
BUILD=$(cd "${1:?build folder}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib.sh"
RUNS=${BENCH_RUNS:-3}
DATA="$BUILD/bench-data/healthy"
# The image bench-partition.sh scans too (made once for both).
IMG="$BUILD/bench-data/scan-2g.img"
MIB=2048
# The parent of the commit that gave sources their bad-sector map.
REF_COMMIT=c311dc2
mkdir -p "$DATA"

# The image: the sample disk without a partition table (volumes to find)
# followed by random data, read once into the page cache.
big_random_image "$IMG" $MIB
"$HERE/../tests/fixtures/make-sample-disks.sh" "$BUILD/bench-data/sample" >/dev/null 2>&1
dd if="$BUILD/bench-data/sample/nombr.img" of="$IMG" conv=notrunc status=none

# The reference program, built from the commit's files (git archive: no
# worktree to clean up) with the same build type and ccache.
REF="$DATA/ref-$REF_COMMIT"
REF_TW="$REF/build/tarnwick"
if [ ! -x "$REF_TW" ] && git -C "$HERE/.." cat-file -e "$REF_COMMIT^{commit}" 2>/dev/null; then
  echo "building tarnwick at $REF_COMMIT (once) ..."
  rm -rf "$REF"
  mkdir -p "$REF"
  git -C "$HERE/.." archive "$REF_COMMIT" | tar -x -C "$REF"
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S "$REF" -B "$REF/build" -G Ninja -DTARNWICK_GUI=OFF "${launcher[@]}" >/dev/null
  nice cmake --build "$REF/build" --target tarnwick >/dev/null || rm -f "$REF_TW"
fi

# Both builds carve with this build's default signature file. The build
# before ends its boot-record scan near 1 GB of a larger image: the two
# builds' scans are compared over the first 1,900,000 sectors.
SIGS="$BUILD/FileSetting.txt"
RANGE=(--start-sector 0 --end-sector 1900000)
cat "$IMG" > /dev/null
CAT=$(best_seconds "$RUNS" sh -c "cat '$IMG' > /dev/null")
scan() { best_seconds "$RUNS" "$1" volumes --scan "${@:2}" "$IMG"; }
carve() { best_seconds "$RUNS" "$1" carve "$IMG" --list --no-default --signatures "$SIGS"; }
SCAN=$(scan "$BUILD/tarnwick")
CARVE=$(carve "$BUILD/tarnwick")
echo "image: $MIB MiB, page-cached; best of $RUNS; load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "cat:              ${CAT}s  ($(ratio $MIB "$CAT") MiB/s)"
echo "scan:             ${SCAN}s  ($(ratio $MIB "$SCAN") MiB/s)"
echo "carve:            ${CARVE}s  ($(ratio $MIB "$CARVE") MiB/s)"
echo "RATIO scan/cat throughput: $(ratio "$CAT" "$SCAN")"
echo "RATIO carve/cat throughput: $(ratio "$CAT" "$CARVE")"
if [ -x "$REF_TW" ]; then
  PART=$(scan "$BUILD/tarnwick" "${RANGE[@]}")
  REF_PART=$(scan "$REF_TW" "${RANGE[@]}")
  REF_CARVE=$(carve "$REF_TW")
  echo "scan of sectors 0-1900000: ${PART}s, at $REF_COMMIT ${REF_PART}s"
  echo "carve at $REF_COMMIT:       ${REF_CARVE}s"
  echo "RATIO scan time this/before: $(ratio "$PART" "$REF_PART") (target <= 1.05)"
  echo "RATIO carve time this/before: $(ratio "$CARVE" "$REF_CARVE") (target <= 1.05)"
else
  echo "no build at $REF_COMMIT (not a git checkout, or its build failed): against cat only"
fi
