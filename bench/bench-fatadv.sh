#!/usr/bin/env bash
# Advanced FAT32 searches against the read limit (`cat IMAGE > /dev/null`) on a
# page-cached 2 GiB image: random data formatted by mkfs.fat (4 KiB clusters)
# with a few folders and files, so the data area is mostly random slots. Each
# search reads the whole image: the FAT candidate search with a maximum no
# image reaches, and the entry scan.
set -euo pipefail
BUILD=$(cd "${1:?build folder}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib.sh"
DATA="$BUILD/bench-data"
IMG="$DATA/fat32-2g.img"
big_random_image "$IMG" 2048
mkfs.fat -F 32 -s 8 -n BENCH "$IMG" >/dev/null
export MTOOLS_SKIP_CHECK=1
mmd -i "$IMG" ::/Photos ::/Photos/2024 ::/Documents
head -c 5000000 "$IMG" > "$DATA/fatadv-file.bin"
for n in 1 2 3 4 5; do
  mcopy -i "$IMG" "$DATA/fatadv-file.bin" "::/Photos/2024/IMG_000$n.JPG"
  mcopy -i "$IMG" "$DATA/fatadv-file.bin" "::/Documents/Report number $n.pdf"
done
rm -f "$DATA/fatadv-file.bin"
cat "$IMG" > /dev/null  # into the page cache
CAT=$(best_seconds 3 sh -c "cat '$IMG' > /dev/null")
FAT=$(best_seconds 3 "$BUILD/bench_fatadv_scan" fat "$IMG")
ENTRIES=$(best_seconds 3 "$BUILD/bench_fatadv_scan" entries "$IMG")
MIB=2048
echo "image: $MIB MiB, page-cached"
echo "cat:                 ${CAT}s  ($(ratio $MIB "$CAT") MiB/s)"
echo "FindFatCandidates:   ${FAT}s  ($(ratio $MIB "$FAT") MiB/s)"
echo "ScanForEntries:      ${ENTRIES}s  ($(ratio $MIB "$ENTRIES") MiB/s)"
echo "RATIO fat-candidates/cat throughput: $(ratio "$CAT" "$FAT") (target >= 0.5)"
echo "RATIO fat-entry-scan/cat throughput: $(ratio "$CAT" "$ENTRIES") (target >= 0.5)"
