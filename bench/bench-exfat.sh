#!/usr/bin/env bash
# Advanced exFAT searches against the read limit (`cat IMAGE > /dev/null`) on a
# page-cached 2 GiB image: the exFAT fixture volume followed by random data.
# Each search reads the whole image: the FAT candidate search with a maximum
# no image reaches, and the entry-set scan with 4 KiB clusters.
set -euo pipefail
BUILD=$(cd "${1:?build folder}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib.sh"
DATA="$BUILD/bench-data"
IMG="$DATA/exfat-2g.img"
big_random_image "$IMG" 2048
xz -dc "$HERE/../tests/fixtures/exfat/volume.img.xz" | dd of="$IMG" conv=notrunc status=none
cat "$IMG" > /dev/null  # into the page cache
CAT=$(best_seconds 3 sh -c "cat '$IMG' > /dev/null")
FAT=$(best_seconds 3 "$BUILD/bench_exfat_scan" fat "$IMG")
ENTRIES=$(best_seconds 3 "$BUILD/bench_exfat_scan" entries "$IMG")
MIB=2048
echo "image: $MIB MiB, page-cached"
echo "cat:                 ${CAT}s  ($(ratio $MIB "$CAT") MiB/s)"
echo "FindFatCandidates:   ${FAT}s  ($(ratio $MIB "$FAT") MiB/s)"
echo "ScanForEntries:      ${ENTRIES}s  ($(ratio $MIB "$ENTRIES") MiB/s)"
echo "RATIO exfat-fat-candidates/cat throughput: $(ratio "$CAT" "$FAT") (target >= 0.5)"
echo "RATIO exfat-entry-scan/cat throughput: $(ratio "$CAT" "$ENTRIES") (target >= 0.5)"
