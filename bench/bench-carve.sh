#!/usr/bin/env bash
# Carving on a page-cached 2 GiB image of real files (JPEG with and without
# EXIF thumbnails, PNG, GIF, BMP, PDF with incremental updates, ZIP with
# comments, WAV, SQLite) laid at sector starts between random filler:
#  - the carving pass without writing (`carve --list`) against `cat IMAGE`;
#  - carving with writing against foremost (-q, the same families) and PhotoRec
#    (batch mode, paranoid checks off, and with its default checks for recall);
#  - peak memory of each; exact and truncated recoveries of each.
set -euo pipefail
BUILD=$(cd "${1:?build folder}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib.sh"
DATA="$BUILD/bench-data/carve"
IMG="$DATA/carve.img"
MIB=2048
mkdir -p "$DATA"
cd "$DATA"  # PhotoRec writes its log into the current folder
if [ ! -f "$DATA/manifest.json" ] || [ ! -f "$IMG" ] || [ "$(stat -c %s "$IMG")" -ne $((MIB * 1048576)) ]; then
  echo "making the carving image (once) ..."
  python3 "$HERE/make-carve-image.py" "$DATA" "$MIB"
fi
cat "$IMG" > /dev/null  # into the page cache
TW="$BUILD/tarnwick"
OUT="$DATA/out"

peak_kib() {  # peak_kib CMD...: maximum resident set size of one run, KiB
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}'
}

CAT=$(best_seconds 3 sh -c "cat '$IMG' > /dev/null")
PASS=$(best_seconds 3 "$TW" carve "$IMG" --list)
TWW=$(best_seconds 3 sh -c "rm -rf '$OUT/tw'; '$TW' carve '$IMG' --out '$OUT/tw'")
FM=$(best_seconds 3 sh -c "rm -rf '$OUT/fm'; foremost -q -t jpg,gif,png,bmp,pdf,zip,wav -i '$IMG' -o '$OUT/fm'")
PR_OPTS="partition_none,options,paranoid_no,fileopt,everything,disable,jpg,enable,png,enable,gif,enable,bmp,enable,pdf,enable,zip,enable,riff,enable,sqlite,enable,search"
PR_CHECKED="partition_none,fileopt,everything,disable,jpg,enable,png,enable,gif,enable,bmp,enable,pdf,enable,zip,enable,riff,enable,sqlite,enable,search"
PR=$(best_seconds 3 sh -c "rm -rf '$OUT/pr' '$OUT/pr'.*; photorec /log /d '$OUT/pr' /cmd '$IMG' $PR_OPTS")
recall_pr=$(python3 "$HERE/carve-recall.py" "$DATA/manifest.json" "$OUT/pr.1" "photorec (paranoid off)")
PRC=$(best_seconds 1 sh -c "rm -rf '$OUT/pc' '$OUT/pc'.*; photorec /log /d '$OUT/pc' /cmd '$IMG' $PR_CHECKED")

echo "image: $MIB MiB, page-cached, $(python3 -c "import json;print(len(json.load(open('$DATA/manifest.json'))))") real files"
echo "cat:                          ${CAT}s"
echo "tarnwick carve --list:        ${PASS}s"
echo "tarnwick carve --out:         ${TWW}s"
echo "foremost -q:                  ${FM}s"
echo "photorec (paranoid off):      ${PR}s"
echo "photorec (default checks):    ${PRC}s"
echo "RATIO carving-pass/cat throughput: $(ratio "$CAT" "$PASS") (target >= 0.5)"
echo "RATIO carve-with-writing/foremost throughput: $(ratio "$FM" "$TWW") (target >= 2)"
echo "RATIO carve-with-writing/photorec throughput: $(ratio "$PR" "$TWW") (target >= 1)"
echo "RATIO carve-with-writing/photorec-checked throughput: $(ratio "$PRC" "$TWW")"
echo "peak memory KiB: tarnwick --list $(peak_kib "$TW" carve "$IMG" --list)," \
  "tarnwick --out $(rm -rf "$OUT/tw"; peak_kib "$TW" carve "$IMG" --out "$OUT/tw")," \
  "foremost $(rm -rf "$OUT/fm"; peak_kib foremost -q -t jpg,gif,png,bmp,pdf,zip,wav -i "$IMG" -o "$OUT/fm")," \
  "photorec $(rm -rf "$OUT/pr" "$OUT/pr".*; peak_kib photorec /log /d "$OUT/pr" /cmd "$IMG" $PR_OPTS) (target: tarnwick < 65536)"
python3 "$HERE/carve-recall.py" "$DATA/manifest.json" "$OUT/tw" "tarnwick"
python3 "$HERE/carve-recall.py" "$DATA/manifest.json" "$OUT/fm" "foremost -q"
echo "$recall_pr"
python3 "$HERE/carve-recall.py" "$DATA/manifest.json" "$OUT/pc.1" "photorec (default checks)"
rm -rf "$OUT"
