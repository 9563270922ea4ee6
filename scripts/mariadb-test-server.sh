#!/usr/bin/env bash
# A throw-away MariaDB server for the database tests, on loopback only.
#   mariadb-test-server.sh start DIR [PORT] [--OPTION...]
#                                             make DIR (data folder, socket, log) unless it holds a
#                                             server already, start mariadbd on 127.0.0.1 and a free
#                                             port (or PORT, or the port DIR used before), wait until
#                                             it answers; writes DIR/env with the VESK_TEST_DB_* lines.
#                                             --OPTIONs go to mariadbd (--read-only, --log-bin,
#                                             --server-id=N) and are kept for the next start of DIR
#   mariadb-test-server.sh status DIR         exit 0 when that server answers
#   mariadb-test-server.sh stop DIR           stop that server by its pid (data kept)
#   mariadb-test-server.sh clean DIR          stop it and remove DIR
# The tests log in as "vesk" with a password of their own; root is reached through the socket only.
# The server's default character set is latin1 (MariaDB's own default before 11.6), so that the
# tests see what a server left at its defaults does to text that latin1 cannot hold.
set -euo pipefail

cmd="${1:-}"
dir="${2:-}"
if [[ -z "$cmd" || -z "$dir" ]]; then
  echo "usage: $0 start|status|stop|clean DIR [PORT]" >&2
  exit 2
fi

find_prog() {  # mariadbd lives in /usr/sbin, which is not on every PATH
  local p
  for p in "$@"; do
    if command -v "$p" >/dev/null 2>&1; then command -v "$p"; return 0; fi
    if [[ -x "/usr/sbin/$p" ]]; then echo "/usr/sbin/$p"; return 0; fi
  done
  return 1
}

free_port() {
  python3 - <<'EOF'
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
EOF
}

stop_server() {
  local pidfile="$dir/server.pid"
  [[ -f "$pidfile" ]] || return 0
  local pid
  pid="$(cat "$pidfile")"
  rm -f "$pidfile"
  [[ "$pid" =~ ^[0-9]+$ ]] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 100); do  # a clean stop takes well under 10 s
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
}

answers() {
  "$admin" --no-defaults --protocol=socket --socket="$dir/sock" -uroot --connect-timeout=2 ping >/dev/null 2>&1
}

case "$cmd" in
  status)
    admin="$(find_prog mariadb-admin mysqladmin)" || exit 1
    [[ -d "$dir" ]] || exit 1
    dir="$(cd "$dir" && pwd)"
    answers
    exit $?
    ;;
  stop) stop_server; exit 0 ;;
  clean) stop_server; rm -rf "$dir"; exit 0 ;;
  start) ;;
  *) echo "unknown command: $cmd" >&2; exit 2 ;;
esac

installdb="$(find_prog mariadb-install-db mysql_install_db)" || { echo "mariadb-install-db not found" >&2; exit 3; }
server="$(find_prog mariadbd mysqld)" || { echo "mariadbd not found" >&2; exit 3; }
admin="$(find_prog mariadb-admin mysqladmin)" || { echo "mariadb-admin not found" >&2; exit 3; }
client="$(find_prog mariadb mysql)" || { echo "mariadb client not found" >&2; exit 3; }

mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"
fresh=0
if [[ ! -d "$dir/data/mysql" ]]; then
  fresh=1
  # Each server its own temporary folder: bootstraps run side by side would share /tmp's names.
  mkdir -p "$dir/tmp"
  "$installdb" --no-defaults --user="$(id -un)" --datadir="$dir/data" --tmpdir="$dir/tmp" \
    --auth-root-authentication-method=socket --skip-test-db >"$dir/install.log" 2>&1 ||
    { echo "mariadb-install-db failed, see $dir/install.log" >&2; exit 4; }
fi

shift 2
port=""
if [[ $# -gt 0 && "$1" != --* ]]; then port="$1"; shift; fi
if [[ $# -gt 0 ]]; then printf '%s\n' "$@" >"$dir/options"; fi
extra=()
if [[ -f "$dir/options" ]]; then mapfile -t extra <"$dir/options"; fi
for o in "${extra[@]}"; do
  [[ "$o" == --* ]] || { echo "not a server option: $o" >&2; exit 2; }
done
if [[ -z "$port" && -f "$dir/port" ]]; then port="$(cat "$dir/port")"; fi
if [[ -z "$port" ]]; then port="$(free_port)"; fi
echo "$port" >"$dir/port"

# Loopback only, no name lookups, nothing read from the machine's option files.
mkdir -p "$dir/tmp"
"$server" --no-defaults --user="$(id -un)" --datadir="$dir/data" --tmpdir="$dir/tmp" --socket="$dir/sock" \
  --port="$port" --bind-address=127.0.0.1 --skip-name-resolve --skip-networking=0 \
  --pid-file="$dir/mariadbd.pid" --log-error="$dir/server.log" \
  --innodb-buffer-pool-size=32M --innodb-log-file-size=16M --max-connections=200 \
  --character-set-server=latin1 --collation-server=latin1_swedish_ci --local-infile=1 ${extra[@]+"${extra[@]}"} \
  >/dev/null 2>&1 &
echo $! >"$dir/server.pid"

up=0
for _ in $(seq 1 300); do  # at most 30 s; it usually answers within 2 s
  if answers; then up=1; break; fi
  if ! kill -0 "$(cat "$dir/server.pid")" 2>/dev/null; then break; fi
  sleep 0.1
done
if [[ $up -ne 1 ]]; then
  echo "MariaDB test server did not answer; see $dir/server.log" >&2
  stop_server
  exit 5
fi

if [[ $fresh -eq 1 || ! -f "$dir/password" ]]; then
  # A password of this run's own: the tests check that it never shows up in what is printed.
  password="vt-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
  echo "$password" >"$dir/password"
  chmod 600 "$dir/password"
  # Not written to the binary log: a replica made from this server has a login of its own.
  "$client" --no-defaults --protocol=socket --socket="$dir/sock" -uroot <<EOF
SET SESSION sql_log_bin = 0;
CREATE USER IF NOT EXISTS 'vesk'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO 'vesk'@'127.0.0.1';
FLUSH PRIVILEGES;
EOF
fi
password="$(cat "$dir/password")"

cat >"$dir/env" <<EOF
VESK_TEST_DB_HOST=127.0.0.1
VESK_TEST_DB_PORT=$port
VESK_TEST_DB_USER=vesk
VESK_TEST_DB_PASSWORD=$password
VESK_TEST_DB_SOCKET=$dir/sock
EOF
echo "MariaDB test server on 127.0.0.1:$port (pid $(cat "$dir/server.pid"))"
