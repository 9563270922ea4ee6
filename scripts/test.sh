#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite (what CI runs):
#   1. every test (unit, GL under Xvfb, end to end) in the normal build;
#   2. the headless unit tests again built with AddressSanitizer and UndefinedBehaviorSanitizer;
#   3. the threaded tests (every test labelled `threads` in tests/CMakeLists.txt: fork-join
#      helpers, the update pass on several threads, loaders, plain tables and their field reader
#      in parts, JSON records parsed in parts, scene sets, queues, file dialogs, channels, FileViz, launches, OSC listeners,
#      GitViz fetches, the database pinger) built with ThreadSanitizer;
#   4. short smoke runs of the libFuzzer targets (file readers, OSC packets, GitHub pages).
# test.sh --quick builds only the normal tree and runs only its headless unit tests: the
# edit-build-test loop, not a substitute for the full run.
# A MariaDB server on loopback (scripts/mariadb-test-server.sh) serves the database tests.
# Exits non-zero when any test fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
quick=0
for arg in "$@"; do
  case "$arg" in
    --quick) quick=1 ;;
    *) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
  esac
done
scripts/deps.sh --test
jobs="${VESK_JOBS:-$(nproc 2>/dev/null || echo 2)}"

scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [[ $quick -eq 0 ]]; then
  scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DVESK_SANITIZE=ON -DVESK_BENCH=OFF
  scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_TSAN=ON -DVESK_BENCH=OFF
  scripts/build.sh build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVESK_FUZZ=ON
fi

# A MariaDB server on loopback for the database tests, stopped by its pid when this script ends.
dbdir="$(mktemp -d "${TMPDIR:-/tmp}/vesk-db.XXXXXX")"
trap 'scripts/mariadb-test-server.sh clean "$dbdir" >/dev/null 2>&1 || true' EXIT
if scripts/mariadb-test-server.sh start "$dbdir"; then
  set -a
  # shellcheck disable=SC1091
  source "$dbdir/env"
  set +a
else
  echo "warn: no MariaDB test server; the database tests skip (and fail when CI is set)"
fi
# The machine may be shared: a server that something else stopped is started again, on the same
# port with the same data, before each run of the database tests.
db_up() {
  if [[ -f "$dbdir/env" ]] && ! scripts/mariadb-test-server.sh status "$dbdir"; then
    echo "warn: the MariaDB test server stopped; starting it again"
    scripts/mariadb-test-server.sh start "$dbdir" || true
  fi
}

export LIBGL_ALWAYS_SOFTWARE=1
status=0
if [[ $quick -eq 1 ]]; then
  echo "== unit tests (quick: the normal build only) =="
  ctest --test-dir build -L unit --output-on-failure --timeout 600 -j "$jobs" || status=1
  if [[ $status -ne 0 ]]; then echo "TESTS FAILED"; fi
  exit $status
fi
echo "== all tests (unit, gl, e2e) =="
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  ctest --test-dir build --output-on-failure --timeout 600 -j "$jobs" || status=1

db_up
echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer =="
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -L unit --output-on-failure --timeout 600 -j "$jobs" || status=1

db_up
echo "== threaded tests (label threads) under ThreadSanitizer =="
TSAN_OPTIONS=halt_on_error=1 \
  ctest --test-dir build-tsan -L threads --output-on-failure --timeout 600 -j "$jobs" || status=1

echo "== fuzz targets (file readers, OSC packets, GitHub pages), short smoke runs =="
ctest --test-dir build-fuzz -L fuzz --output-on-failure --timeout 600 -j "$jobs" || status=1

if [[ $status -ne 0 ]]; then echo "TESTS FAILED"; fi
exit $status
