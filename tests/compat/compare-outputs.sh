#!/usr/bin/env bash
# Runs the same ~50 command lines with the `tarnwick` of an earlier commit and
# with the one in BUILD, on the same sample images, and tells which outputs
# (stdout, stderr, exit code, and for recover the saved files with their times
# and hashes) differ. For a restructuring that must not change what users see.
#   tests/compat/compare-outputs.sh BUILD BASE_REV
# The earlier tarnwick is built once from `git archive BASE_REV` under
# BUILD/compat/base-REV; the images under BUILD/compat/images.
set -euo pipefail
BUILD=$(cd "${1:?build folder}" && pwd)
BASE=${2:?base revision}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
REV=$(git -C "$ROOT" rev-parse --short "$BASE")
OLD_DIR=$BUILD/compat/base-$REV
IMAGES=$BUILD/compat/images
WORK=$BUILD/compat/run
NEW=$BUILD/tarnwick

if [ -n "${OLD_TARNWICK:-}" ]; then
  # An earlier tarnwick at hand (built from BASE_REV before): no build.
  mkdir -p "$OLD_DIR/build" && ln -sf "$OLD_TARNWICK" "$OLD_DIR/build/tarnwick"
elif [ ! -x "$OLD_DIR/build/tarnwick" ]; then
  echo "building tarnwick of $REV in $OLD_DIR ..."
  rm -rf "$OLD_DIR" && mkdir -p "$OLD_DIR/src"
  git -C "$ROOT" archive "$REV" | tar -x -C "$OLD_DIR/src"
  cmake -S "$OLD_DIR/src" -B "$OLD_DIR/build" -G Ninja -DTARNWICK_GUI=OFF >/dev/null
  cmake --build "$OLD_DIR/build" --target tarnwick FileSetting >/dev/null 2>&1 ||
    cmake --build "$OLD_DIR/build" --target tarnwick >/dev/null
fi
OLD=$OLD_DIR/build/tarnwick

if [ ! -f "$IMAGES/done" ]; then
  echo "building the sample images in $IMAGES ..."
  rm -rf "$IMAGES" && mkdir -p "$IMAGES"
  "$ROOT/tests/fixtures/make-sample-disks.sh" "$IMAGES" >/dev/null 2>&1
  xz -dc "$ROOT/tests/fixtures/exfat/volume.img.xz" > "$IMAGES/exfat.img"
  # The FAT32 volume alone (a volume image) and cut short (an interrupted copy).
  dd if="$IMAGES/mbr.img" of="$IMAGES/fat32-volume.img" bs=512 skip=2048 count=81920 status=none
  head -c 10485760 "$IMAGES/fat32-volume.img" > "$IMAGES/fat32-cut.img"
  touch "$IMAGES/done"
fi

M=$IMAGES/mbr.img G=$IMAGES/gpt.img N=$IMAGES/nombr.img T=$IMAGES/ntfs.img
X=$IMAGES/exfat.img V=$IMAGES/fat32-volume.img C=$IMAGES/fat32-cut.img
SIG=$BUILD/FileSetting.txt
CASES=(
  "volumes $M" "volumes --json $M" "volumes --scan $N" "volumes --scan --json $N"
  "volumes --gpt $G" "volumes --gpt --json $G" "volumes $T" "volumes $X" "volumes $V"
  "volumes --scan $M" "volumes --scan --no-skip $T"
  "ls $M --volume 0 -r" "ls $M --volume 1 -r" "ls $M --volume 2 -r" "ls $M --volume 3 -r"
  "ls $M --volume 4 -r" "ls $M --volume 0 -r --json" "ls $M --volume 2 -r --json"
  "ls $M --volume 0 --deleted -r" "ls $M --volume 0 --path Documents"
  "ls $M --volume 9" "ls $M" "ls $N --scan --volume 2 -r" "ls $N --scan --volume 3 -r"
  "ls $G --gpt --volume 0 -r" "ls $G --gpt --volume 1 -r" "ls $G --gpt --volume 2 -r"
  "ls $G --gpt --volume 3 -r" "ls $G --gpt --volume 3 -r --json" "ls $T --volume 0 -r"
  "ls $T --volume 0 -r --json" "ls $X -r" "ls $X -r --json" "ls $V -r" "ls $C -r"
  "ls $M --start-sector 2048 --size-mib 40 -r" "ls $M --start-sector 120832 -r"
  "ls $M --volume 2 --as ext4 -r" "ls $M --volume 0 -r --bodyfile"
  "search $M --volume 0 jpg|TXT" "search $G --gpt --volume 3 q3" "search $T --volume 0 ." "search $X (" 
  "recover $M --volume 0 --out OUT" "recover $M --volume 2 --out OUT"
  "recover $G --gpt --volume 3 --out OUT" "recover $T --volume 0 --out OUT" "recover $X --out OUT"
  "recover $C --out OUT" "recover $M --volume 0 --out OUT --report OUT.json"
  "recover $T --volume 0 --out OUT --report OUT.xml --report-format dfxml"
  "carve $M --volume 0 --list" "carve $M --volume 3 --list --json" "candidates $M --volume 0"
  "candidates $M --volume 3" "signatures list $SIG"
)

run_one() {  # run_one BINARY CASE TAG
  local bin=$1 tag=$3 out=$WORK/$3
  rm -rf "$out" "$out".json "$out".xml
  read -r -a argv <<<"${2//OUT/$out}"
  (cd "$WORK" && TZ=UTC "$bin" "${argv[@]}" >"$out.stdout" 2>"$out.stderr"; echo "exit $?" >>"$out.stderr") || true
  if [ -d "$out" ]; then
    (cd "$out" && find . -type f -printf '%P %s %T@\n' | sort && find . -type f -print0 | sort -z | xargs -0r sha256sum) >"$out.files"
  fi
  for f in "$out".json "$out".xml; do [ -f "$f" ] && cp "$f" "$out.report"; done
  # The output folder, the program's path and the clock differ between runs.
  sed -i -e "s#$out#OUT#g" -e "s#$bin#TARNWICK#g" \
    -e 's#"created":"[^"]*"#"created":"TIME"#' -e 's#<start_time>[^<]*<#<start_time>TIME<#' \
    "$out".* 2>/dev/null || true
}

rm -rf "$WORK" && mkdir -p "$WORK"
same=0 differ=0 nested=0
for i in "${!CASES[@]}"; do
  run_one "$OLD" "${CASES[$i]}" "old$i"
  run_one "$NEW" "${CASES[$i]}" "new$i"
  d=0
  for ext in stdout stderr files report; do
    if [ -f "$WORK/old$i.$ext" ] || [ -f "$WORK/new$i.$ext" ]; then
      cmp -s "$WORK/old$i.$ext" "$WORK/new$i.$ext" 2>/dev/null || d=1
    fi
  done
  label=${CASES[$i]//$IMAGES\//}
  # `volumes` now prints the medium and its volume system above the rows,
  # indented below them: the rows themselves must not change.
  if [ $d = 1 ] && [[ ${CASES[$i]} == volumes* && ${CASES[$i]} != *--json* ]] &&
     sed -e '1,2d' -e 's/^    //' "$WORK/new$i.stdout" | cmp -s - "$WORK/old$i.stdout" &&
     cmp -s "$WORK/old$i.stderr" "$WORK/new$i.stderr"; then
    nested=$((nested + 1)); echo "nested   $label (the same rows below the medium and its table)"
    continue
  fi
  if [ $d = 0 ]; then
    same=$((same + 1)); echo "same     $label"
  else
    differ=$((differ + 1)); echo "DIFFERS  $label"
    for ext in stdout stderr files report; do
      [ -f "$WORK/old$i.$ext" ] || [ -f "$WORK/new$i.$ext" ] || continue
      { diff -u "$WORK/old$i.$ext" "$WORK/new$i.$ext" 2>/dev/null || true; } | sed -n "3,40p" | sed "s/^/         /"
    done
  fi
done
echo "${#CASES[@]} command lines: $same the same, $nested the same rows nested, $differ different"
