#!/usr/bin/env bash
# FileViz in the real program: makes a tree of FILES files (default 1,000,000: folders of 1000
# files, ten folders a folder), puts a copy of the program at its top (FileViz walks the
# program's folder), presses "5" in its window under Xvfb with VESK_STATS=1, waits for
# "FileViz Done!" and a few frames more, closes the window and prints the walk's time beside
# `find DIR | wc -l` of the same tree, the frames while the tree came in and the longest one.
#   bench/fileviz_program.sh [BUILD_DIR] [FILES]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
files=${2:-1000000}
work="$(mktemp -d /tmp/vesk-fileviz.XXXXXX)"
trap '[ -n "${VESK_BENCH_KEEP:-}" ] || rm -rf "$work"' EXIT
export LIBGL_ALWAYS_SOFTWARE=1

# The tree: top/dNN/sNN/fNNNN.ext, ten subfolders a folder, 1000 files a subfolder.
python3 - "$work/top" "$files" <<'PY'
import os, sys
top, n = sys.argv[1], int(sys.argv[2])
ext = [".c", ".h", ".cpp", ".py", ".csv", ".txt", ".png", ".bin"]
os.makedirs(top)
made = 0
a = 0
while made < n:
    for b in range(10):
        d = os.path.join(top, "d%03d" % a, "s%d" % b)
        os.makedirs(d)
        for f in range(min(1000, n - made)):
            open(os.path.join(d, "f%d%s" % (f, ext[f % 8])), "w").close()
            made += 1
        if made >= n:
            break
    a += 1
PY
cp "$build/vesk" "$work/top/vesk"
entries=$(find "$work/top" | wc -l)
t0=$(date +%s.%N); find "$work/top" | wc -l >/dev/null; t1=$(date +%s.%N)
find_s=$(echo "$t1 - $t0" | bc -l)

cat > "$work/drive.sh" <<'SH'
#!/usr/bin/env bash
# Inside the X server: start the program, press 5, wait for the end of the walk, close the window.
log=$1 exe=$2
VESK_STATS=1 "$exe" > "$log" 2>&1 &
pid=$!
wid=$(xdotool search --sync --onlyvisible --name '^Vesk$' | head -1)
xdotool windowfocus --sync "$wid"
sleep 1
date +%s.%N > "$log.pressed"
xdotool key --clearmodifiers 5
for _ in $(seq 1 1200); do grep -q "FileViz Done!" "$log" && break; sleep 0.25; done
date +%s.%N > "$log.done"
sleep 3
python3 - "$wid" <<'PY'
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class Msg(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]
d = x.XOpenDisplay(None)
m = Msg()
m.type = 33  # ClientMessage
m.window = int(sys.argv[1])
m.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
m.format = 32
m.l[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XSendEvent(d, m.window, 0, 0, ctypes.byref(m))
x.XFlush(ctypes.c_void_p(d))
PY
wait "$pid"
SH
chmod +x "$work/drive.sh"
log="$work/run.log"
timeout 900 xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$work/drive.sh" "$log" "$work/top/vesk" || true
walk_s=$(echo "$(cat "$log.done") - $(cat "$log.pressed")" | bc -l)
made=$(grep -o "FileViz: [0-9]* files seen, [0-9]* nodes" "$log" | tail -1)
frames=$(grep '^stats: frames [0-9]' "$log" || true)
walking=$(grep '^stats: frames with a load running' "$log" || true)
grep -E "^stats:|^err|^warn" "$log" | head -8
echo "entries $((entries - 1)); $made"
printf 'FileViz in the program %.2f s (key to \"FileViz Done!\", polled every 0.25 s) vs find | wc -l %.3f s: ratio %.1f\n' \
  "$walk_s" "$find_s" "$(echo "$walk_s / $find_s" | bc -l)"
echo "all frames: ${frames:--}"
echo "while the walk ran: ${walking:--}"
[ -n "$frames" ] && [ -n "$walking" ] && [ -n "$made" ]
