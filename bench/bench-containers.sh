#!/usr/bin/env bash
# Reading through container images costs what their libraries cost: listing
# (ls -r) and recovery of the sample disk's FAT32 volume from its E01, qcow2,
# VMDK, VHD, VHDX and split raw images, against the same on the raw disk image,
# all page-cached, best of 5 runs each.
#   target: E01 and qcow2 within 1.5x of the raw image for both
set -euo pipefail
BUILD=$(cd "${1:?build folder}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib.sh"
DATA="$BUILD/bench-data/containers"
RAW="$DATA/mbr.img"
if [ ! -f "$DATA/done" ]; then
  rm -rf "$DATA"
  mkdir -p "$DATA/e01" "$DATA/split"
  "$HERE/../tests/fixtures/make-sample-disks.sh" "$DATA" >/dev/null 2>&1
  ewfacquire -u -q -c deflate:fast -t "$DATA/e01/disk" "$RAW" >/dev/null
  split -b 30M -d -a 3 --numeric-suffixes=1 "$RAW" "$DATA/split/disk.img."
  qemu-img convert -O qcow2 "$RAW" "$DATA/disk.qcow2"
  qemu-img convert -O vmdk "$RAW" "$DATA/disk.vmdk"
  qemu-img convert -O vpc -o force_size=on "$RAW" "$DATA/disk.vhd"
  qemu-img convert -O vhdx "$RAW" "$DATA/disk.vhdx"
  touch "$DATA/done"
fi
cat "$DATA"/*.img "$DATA"/disk.* "$DATA"/e01/* "$DATA"/split/* > /dev/null  # page cache

OUT="$DATA/out"
list() { "$BUILD/tarnwick" ls "$1" --volume 0 -r; }
recover() { rm -rf "$OUT"; "$BUILD/tarnwick" recover "$1" --volume 0 --out "$OUT"; }

RAW_LS=$(best_seconds 5 list "$RAW")
RAW_REC=$(best_seconds 5 recover "$RAW")
echo "raw image:  ls -r ${RAW_LS}s  recover ${RAW_REC}s"
for pair in "E01:e01/disk.E01" "qcow2:disk.qcow2" "VMDK:disk.vmdk" "VHD:disk.vhd" \
            "VHDX:disk.vhdx" "split-raw:split/disk.img.001"; do
  name=${pair%%:*}
  image="$DATA/${pair#*:}"
  LS=$(best_seconds 5 list "$image")
  REC=$(best_seconds 5 recover "$image")
  target=""
  case "$name" in E01|qcow2) target=" (target <= 1.5)" ;; esac
  echo "RATIO ls $name/raw: $(ratio "$LS" "$RAW_LS")$target"
  echo "RATIO recover $name/raw: $(ratio "$REC" "$RAW_REC")$target"
done
rm -rf "$OUT"
