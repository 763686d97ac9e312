# Helpers for the benchmark scripts: timing a command (best of N runs) and a
# shared page-cached test image.

# best_seconds N CMD...: the fastest wall time of N runs, in seconds.
best_seconds() {
  local n=$1; shift
  local best=""
  for _ in $(seq "$n"); do
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s.%N)
    local d
    d=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$d < $best" | bc -l)" = 1 ]; then best=$d; fi
  done
  printf '%.3f\n' "$best"
}

# ratio A B: A / B with three decimals.
ratio() { printf '%.3f\n' "$(echo "$1 / $2" | bc -l)"; }

# big_random_image PATH MIB: random filler of MIB MiB (made once, then reused).
big_random_image() {
  local path=$1 mib=$2
  if [ ! -f "$path" ] || [ "$(stat -c %s "$path")" -ne $((mib * 1048576)) ]; then
    mkdir -p "$(dirname "$path")"
    head -c $((mib * 1048576)) /dev/urandom > "$path.tmp"
    mv "$path.tmp" "$path"
  fi
}
