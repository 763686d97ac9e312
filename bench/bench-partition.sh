#!/usr/bin/env bash
# Signature-scan throughput against the read limit (`cat IMAGE > /dev/null`) on
# a page-cached 2 GiB image: the sample disk's volumes followed by random data,
# scanned sector by sector (--no-skip, the slowest way).
set -euo pipefail
BUILD=$(cd "${1:?build folder}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib.sh"
DATA="$BUILD/bench-data"
IMG="$DATA/scan-2g.img"
big_random_image "$IMG" 2048
"$HERE/../tests/fixtures/make-sample-disks.sh" "$DATA/sample" >/dev/null 2>&1
dd if="$DATA/sample/nombr.img" of="$IMG" conv=notrunc status=none
cat "$IMG" > /dev/null  # into the page cache
CAT=$(best_seconds 3 sh -c "cat '$IMG' > /dev/null")
SCAN=$(best_seconds 3 "$BUILD/tarnwick" volumes --scan --no-skip "$IMG")
MIB=2048
echo "image: $MIB MiB, page-cached"
echo "cat:            ${CAT}s  ($(ratio $MIB "$CAT") MiB/s)"
echo "signature scan: ${SCAN}s  ($(ratio $MIB "$SCAN") MiB/s)"
echo "RATIO signature-scan/cat throughput: $(ratio "$CAT" "$SCAN") (target >= 0.8)"
