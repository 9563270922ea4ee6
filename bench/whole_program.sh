#!/usr/bin/env bash
# The program as a user feels it: makes node tables of root pins and of trees of pins, runs the
# real program on each (VESK_STATS, VESK_FRAMES, a camera flying over the field with VESK_FLY)
# and prints its figures beside two baselines of the same run: `wc -l` of the same file and a
# bare program drawing as many GL points (bench_points).
#   bench/whole_program.sh [BUILD_DIR] [CASES...]   cases: 10k 100k 1m 100k/100 1m/100 4m/100
# Big cases use a lot of memory (4M nodes: about 3 GB): run them one at a time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
shift || true
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(10k 100k 1m 100k/100 1m/100)
work="$(mktemp -d /tmp/vesk-whole.XXXXXX)"
trap '[ -n "${VESK_BENCH_KEEP:-}" ] || rm -rf "$work"' EXIT
export LIBGL_ALWAYS_SOFTWARE=1
xvfb=(xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp")

count() {  # 10k -> 10000
  local n="${1%%/*}"
  case "$n" in
    *k) echo $(( ${n%k} * 1000 )) ;;
    *m) echo $(( ${n%m} * 1000000 )) ;;
    *) echo "$n" ;;
  esac
}

printf '%-9s %9s %9s %9s %11s %11s %11s %11s %7s\n' case rows "wc -l s" "load s" "load/wc" \
  "frame ms" "p95 ms" "points ms" "ratio"
for c in "${cases[@]}"; do
  rows="$(count "$c")"
  tree=1
  [[ "$c" == */* ]] && tree="${c#*/}"
  file="$work/table.csv"
  "$build/bench/bench_make_table" "$file" "$rows" "$tree" >/dev/null
  t0=$(date +%s.%N); wc -l "$file" >/dev/null; t1=$(date +%s.%N)
  wc_s=$(echo "$t1 - $t0" | bc -l)
  # Frames: the load's own frames (short ones: a frame ends its drain when no rows wait) and then a
  # fly-over; fewer for the big cases, whose frames are long.
  frames=${VESK_BENCH_FRAMES:-$(( rows >= 1000000 ? 48 : (rows >= 100000 ? 80 : 200) ))}
  log="$work/run.log"
  (cd "$work" && VESK_STATS=1 VESK_FLY=0.5 VESK_FRAMES="$frames" "${xvfb[@]}" "$build/vesk" -f "$file" >"$log" 2>&1) || true
  load_s=$(sed -n 's/^stats: load .* shown after \([0-9.]*\) s$/\1/p' "$log" | tail -1)
  settled=$(grep '^stats: frames with no load running' "$log" || true)
  frame_ms=$(echo "$settled" | sed -n 's/.* median \([0-9.]*\) ms .*/\1/p')
  p95_ms=$(echo "$settled" | sed -n 's/.* p95 \([0-9.]*\) ms .*/\1/p')
  pts=$("${xvfb[@]}" "$build/bench/bench_points" "$rows" 60 2>/dev/null | sed -n 's/.* median \([0-9.]*\) ms .*/\1/p')
  ratio_load=$( [ -n "$load_s" ] && echo "scale=1; $load_s / $wc_s" | bc -l || echo "-")
  ratio_frame=$( [ -n "$frame_ms" ] && [ -n "$pts" ] && echo "scale=1; $frame_ms / $pts" | bc -l || echo "-")
  printf '%-9s %9d %9.3f %9s %11s %11s %11s %11s %7s\n' "$c" "$rows" "$wc_s" "${load_s:--}" "$ratio_load" \
    "${frame_ms:--}" "${p95_ms:--}" "${pts:--}" "$ratio_frame"
  grep -E '^(err|warn) ' "$log" | head -3 || true
done
