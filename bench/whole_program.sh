#!/usr/bin/env bash
# The program as a user feels it: makes node tables of root pins and of trees of pins, runs the
# real program on each (VESK_STATS, VESK_FRAMES, a camera flying over the field with VESK_FLY)
# and prints its figures beside two baselines of the same run: `wc -l` of the same file and a
# bare program drawing as many GL points (bench_points). Memory: the peak RSS when the load was
# first shown, and bytes a node against an empty run of the program (same frames, no file).
#   bench/whole_program.sh [BUILD_DIR] [CASES...]   cases: 10k 100k 1m 100k/100 1m/100 4m/100 1m/plain
# (N/plain: a plain table of N titled rows, the plain-table benchmark's stations, not a node table)
# Each case runs until its load is shown and enough frames with no load running follow: a run
# whose frames ran out first is run again with twice the frames, up to VESK_BENCH_LIMIT seconds a
# case (default 900). A figure the runs did not give is printed as "-", and the script then
# exits with status 1.
# Big cases use a lot of memory (4M nodes: about 3 GB): run them one at a time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
shift || true
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(10k 100k 1m 100k/100 1m/100)
limit=${VESK_BENCH_LIMIT:-900}
settle=${VESK_BENCH_SETTLED:-24}  # frames with no load running that the frame figures need
work="$(mktemp -d /tmp/vesk-whole.XXXXXX)"
trap '[ -n "${VESK_BENCH_KEEP:-}" ] || rm -rf "$work"' EXIT
export LIBGL_ALWAYS_SOFTWARE=1
xvfb=(xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp")
missing=0

count() {  # 10k -> 10000
  local n="${1%%/*}"
  case "$n" in
    *k) echo $(( ${n%k} * 1000 )) ;;
    *m) echo $(( ${n%m} * 1000000 )) ;;
    *) echo "$n" ;;
  esac
}
now() { date +%s.%N; }
# A figure, or "-" when there is none (need() makes the script fail then).
fig() { if [ -n "$1" ]; then echo "$1"; else echo "-"; fi; }
need() {
  local v
  for v in "$@"; do [ -n "$v" ] || missing=1; done
}
# a / b to one decimal, "" when either is missing or b is zero.
ratio() {
  [ -n "$1" ] && [ -n "$2" ] || return 0
  [ "$(echo "$2 > 0" | bc -l)" = 1 ] || return 0
  echo "scale=1; $1 / $2" | bc -l
}

# The empty program's peak: what a node's bytes are counted from.
empty_log="$work/empty.log"
(cd "$work" && VESK_STATS=1 VESK_FRAMES=48 "${xvfb[@]}" timeout "$limit" "$build/vesk" >"$empty_log" 2>&1) || true
empty_mib=$(sed -n 's/^stats: peak RSS \([0-9.]*\) MiB$/\1/p' "$empty_log" | tail -1)
need "$empty_mib"
echo "empty run: peak RSS $(fig "$empty_mib") MiB"

printf '%-9s %9s %9s %9s %8s %10s %10s %10s %7s %9s %7s %7s\n' case rows "wc -l s" "load s" "load/wc" \
  "frame ms" "p95 ms" "points ms" "ratio" "peak MiB" "B/node" "frames"
for c in "${cases[@]}"; do
  rows="$(count "$c")"
  tree=1
  [[ "$c" == */* ]] && tree="${c#*/}"
  file="$work/table.csv"
  rm -f "$work/table.map.csv"  # a plain table's mapping is made afresh each case
  "$build/bench/bench_make_table" "$file" "$rows" "$tree" >/dev/null
  t0=$(now); wc -l "$file" >/dev/null; t1=$(now)
  wc_s=$(echo "$t1 - $t0" | bc -l)
  # Frames: the load's own (short ones: a frame ends its drain when no rows wait) and then a
  # fly-over; fewer at first for the big cases, whose frames are long.
  frames=${VESK_BENCH_FRAMES:-$(( rows >= 1000000 ? 48 : (rows >= 100000 ? 80 : 200) ))}
  log="$work/run.log"
  started=$(now)
  load_s="" frame_ms="" p95_ms="" peak_mib="" ran=0
  for (( ; ; frames *= 2 )); do
    left=$(echo "$limit - ($(now) - $started)" | bc -l | cut -d. -f1)
    [ "${left:-0}" -gt 0 ] || break
    # More frames cannot help a run whose table or work folder went away under it.
    [ -f "$file" ] || { echo "$c: $file is gone" >&2; break; }
    ran=$frames
    (cd "$work" && VESK_STATS=1 VESK_FLY=0.5 VESK_FRAMES="$frames" "${xvfb[@]}" timeout "$left" "$build/vesk" \
      -f "$file" >"$log" 2>&1) || true
    shown=$(grep -m1 "^stats: load .*  shown after " "$log" || true)
    settled=$(grep '^stats: frames with no load running' "$log" || true)
    settled_n=$(echo "$settled" | sed -n 's/^stats: frames with no load running \([0-9]*\) .*/\1/p')
    if [ -n "$shown" ] && [ "${settled_n:-0}" -ge "$settle" ]; then
      load_s=$(echo "$shown" | sed -n 's/.* shown after \([0-9.]*\) s .*/\1/p')
      peak_mib=$(echo "$shown" | sed -n 's/.* peak RSS \([0-9.]*\) MiB .*/\1/p')
      frame_ms=$(echo "$settled" | sed -n 's/.* median \([0-9.]*\) ms .*/\1/p')
      p95_ms=$(echo "$settled" | sed -n 's/.* p95 \([0-9.]*\) ms .*/\1/p')
      break
    fi
  done
  pts=$("${xvfb[@]}" "$build/bench/bench_points" "$rows" 60 2>/dev/null | sed -n 's/.* median \([0-9.]*\) ms .*/\1/p' || true)
  per_node=""
  if [ -n "$peak_mib" ] && [ -n "$empty_mib" ]; then
    per_node=$(echo "($peak_mib - $empty_mib) * 1048576 / $rows" | bc -l | cut -d. -f1)
  fi
  load_ratio=$(ratio "$load_s" "$wc_s")
  frame_ratio=$(ratio "$frame_ms" "$pts")
  need "$load_s" "$load_ratio" "$frame_ms" "$p95_ms" "$pts" "$frame_ratio" "$peak_mib" "$per_node"
  printf '%-9s %9d %9.3f %9s %8s %10s %10s %10s %7s %9s %7s %7s\n' "$c" "$rows" "$wc_s" "$(fig "$load_s")" \
    "$(fig "$load_ratio")" "$(fig "$frame_ms")" "$(fig "$p95_ms")" "$(fig "$pts")" "$(fig "$frame_ratio")" \
    "$(fig "$peak_mib")" "$(fig "$per_node")" "$ran"
  grep -E '^(err|warn) ' "$log" | head -3 || true
done
exit "$missing"
