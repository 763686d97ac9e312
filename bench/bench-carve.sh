#!/usr/bin/env bash
# Carving, side by side with PhotoRec and foremost, on two images of the same
# 285 real files (made once by tests/raw/fixtures/make_carve_samples.py):
#  - contiguous: a 1 GiB image, files at sector starts between random filler,
#    with orphan headers (the first 2-64 KiB of other files);
#  - fat: a FAT32 volume filled with mtools, holes freed and refilled so some
#    files lie in fragments;
#  - fat-formatted: the same volume with both FATs zeroed, as a quick format
#    leaves it: no chain tells where a fragment lies, only the contents.
# For each tool: files recovered byte-identical, bytes written (exact,
# partial, junk), time and peak memory (one run each, with the load before and
# after); then the pass alone against `cat`, and writing the finds against
# foremost as the best of three alternating runs.
set -euo pipefail
BUILD=$(cd "${1:?build folder}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
FIX="$HERE/../tests/raw/fixtures"
. "$HERE/lib.sh"
DATA="$BUILD/bench-data/carve2"
mkdir -p "$DATA"
cd "$DATA"  # PhotoRec writes its log into the current folder
if [ ! -f samples/manifest.json ]; then
  echo "making the 285 sample files (once) ..."
  python3 "$FIX/make_carve_samples.py" samples full
fi
[ -f contiguous.img ] || python3 "$FIX/make_carve_images.py" samples contiguous contiguous.img 1024
[ -f fat.img ] || python3 "$FIX/make_carve_images.py" samples fat fat.img
if [ ! -f fat-formatted.img ]; then
  cp fat.img fat-formatted.img
  cp fat.img.truth.json fat-formatted.img.truth.json
  python3 - fat-formatted.img <<'PY'
import struct, sys
with open(sys.argv[1], "r+b") as f:
    boot = f.read(512)
    sector, reserved, fats = struct.unpack_from("<H", boot, 11)[0], struct.unpack_from("<H", boot, 14)[0], boot[16]
    fat_sectors = struct.unpack_from("<H", boot, 22)[0] or struct.unpack_from("<I", boot, 36)[0]
    f.seek(reserved * sector)
    f.write(bytes(fats * fat_sectors * sector))
PY
fi
TW="$BUILD/tarnwick"
OUT="$DATA/out"

# run_tool LABEL IMAGE OUTDIR CMD...: one run (page-cached image), its time,
# peak memory and score.
run_tool() {
  local label=$1 image=$2 out=$3; shift 3
  rm -rf "$out" "$out".*
  cat "$image" > /dev/null
  local t0 t1 mem
  t0=$(date +%s.%N)
  mem=$(/usr/bin/time -f "%M" "$@" 2>&1 >/dev/null | tail -1)
  t1=$(date +%s.%N)
  local dir=$out
  [ -d "$out.1" ] && dir="$out.1"  # PhotoRec's recup_dir numbering
  local score
  score=$(python3 "$FIX/score_carve.py" "$image.truth.json" "$dir" "$label" --json)
  python3 - "$score" "$(echo "$t1 - $t0" | bc -l)" "$mem" <<'PY'
import json, sys
s, t, m = json.loads(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
mib = lambda b: f"{b / 1048576:.1f}"
print(f"| {s['label']:<28} | {s['exact']:>3}/{s['files']} | {s['partial']:>4} | {mib(s['written']):>7} | "
      f"{s['writtenRatio']:>5} | {mib(s['exactBytes']):>7} | {mib(s['partialBytes']):>6} | {mib(s['junkBytes']):>7} | "
      f"{t:>6.2f} | {int(m) // 1024:>5} |")
PY
  echo "$t1 - $t0" | bc -l > "$out.seconds"
}

# alternate_best N OUT_A OUT_B CMD_A -- CMD_B: runs A and B in turn N times
# (output folders removed before each run, page-cached image) and prints the
# best wall time of each, so both meet the same load on a shared machine.
alternate_best() {
  local n=$1 outA=$2 outB=$3; shift 3
  local a=() b=() seen=0
  for arg in "$@"; do
    if [ "$arg" = "--" ]; then seen=1; continue; fi
    if [ $seen = 0 ]; then a+=("$arg"); else b+=("$arg"); fi
  done
  local bestA="" bestB="" t
  for _ in $(seq "$n"); do
    rm -rf "$outA" && t=$(best_seconds 1 "${a[@]}")
    if [ -z "$bestA" ] || [ "$(echo "$t < $bestA" | bc -l)" = 1 ]; then bestA=$t; fi
    rm -rf "$outB" && t=$(best_seconds 1 "${b[@]}")
    if [ -z "$bestB" ] || [ "$(echo "$t < $bestB" | bc -l)" = 1 ]; then bestB=$t; fi
  done
  rm -rf "$outA" "$outB"
  echo "$bestA $bestB"
}

PR_OPTS="partition_none,options,paranoid,fileopt,everything,enable,search"
echo "load before: $(uptime)"
echo "images: contiguous.img $(($(stat -c %s contiguous.img) >> 20)) MiB, fat.img and fat-formatted.img $(($(stat -c %s fat.img) >> 20)) MiB; 285 files, $(python3 -c "import json;print(sum(m['size'] for m in json.load(open('samples/manifest.json'))['files']) >> 20)") MiB"
echo
echo "| tool, image                  | exact   | part | written | ratio | exact   | part.  | junk    | time s | MiB   |"
echo "|------------------------------|---------|------|---------|-------|---------|--------|---------|--------|-------|"
for image in contiguous fat fat-formatted; do
  run_tool "tarnwick $image" $image.img "$OUT/tw-$image" "$TW" carve $image.img --out "$OUT/tw-$image"
  run_tool "photorec $image" $image.img "$OUT/pr-$image" photorec /log /d "$OUT/pr-$image" /cmd $image.img $PR_OPTS
  run_tool "foremost $image" $image.img "$OUT/fm-$image" foremost -q -t all -i $image.img -o "$OUT/fm-$image"
done
echo
echo "(exact: files byte-identical / files in the image; part: output files that begin as a"
echo " true file does but differ; written, exact, part., junk in MiB; ratio: written / true bytes)"
CAT=$(best_seconds 3 sh -c "cat contiguous.img > /dev/null")
PASS=$(best_seconds 3 "$TW" carve contiguous.img --list)
echo "cat contiguous.img: ${CAT}s; tarnwick carve --list: ${PASS}s"
echo "RATIO carving-pass/cat throughput: $(ratio "$CAT" "$PASS")"
# Writing the finds against foremost: the best of 3 alternating runs each
# (the table's single runs above are one sample each).
for image in contiguous fat; do
  read -r TWS FMS < <(alternate_best 3 "$OUT/tw-alt" "$OUT/fm-alt" \
    "$TW" carve $image.img --out "$OUT/tw-alt" -- foremost -q -t all -i $image.img -o "$OUT/fm-alt")
  target=""
  [ $image = contiguous ] && target=" (target >= 2)"
  echo "tarnwick carve --out $image.img: ${TWS}s; foremost: ${FMS}s (best of 3, alternating)"
  echo "RATIO carve-with-writing/foremost throughput ($image): $(ratio "$FMS" "$TWS")$target"
done
echo "RATIO carve-with-writing/photorec throughput (contiguous): $(ratio "$(cat "$OUT/pr-contiguous.seconds")" "$(cat "$OUT/tw-contiguous.seconds")")"
echo "load after: $(uptime)"
rm -rf "$OUT"
