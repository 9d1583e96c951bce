# What the tests printing through a private CUPS server share, sourced by
# them with set -euo pipefail in force:
#
#   source cupsd_lib.sh <build folder> <source folder> <name>
#
# It sets build and src (absolute), tmp (a new folder /tmp/vortan-NAME.*,
# reachable by lp), serverbin (the system's filters and backends plus our
# filter and the vortansim backend), port (free, on 127.0.0.1) and sock (in
# tmp), and writes a cupsd configuration for them. cupsd_start starts the
# server, cupsd_stop stops it by its pid. On exit the server and every pid
# added to helper_pids and not yet taken by wait_helper are stopped, and tmp
# is removed (VORTAN_KEEP_TMP=1
# keeps it). cupsd runs filters and backends as lp, so the server must be
# started by root; anyone else skips (exit status 77). Nothing outside tmp is
# written, apart from the filter's log folder /tmp/vtan_log, which gets the
# layout that lets root and lp write there.

build="$(cd "$1" && pwd)"
src="$(cd "$2" && pwd)"
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: this test starts cupsd, which needs root"
  exit 77
fi
for tool in cupsd cupsfilter lpadmin lp lpstat cancel ipptool gs; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/setup.sh)" >&2; exit 1; }
done
for f in "$build/rastertovortan" "$build/tools/vortansim" "$build/tools/vortan-decode"; do
  [ -f "$f" ] || { echo "FAIL: $f is missing; build first" >&2; exit 1; }
done

# lp must reach everything below the temporary folder.
tmp="$(mktemp -d "/tmp/vortan-$3.XXXXXX")"
chmod 755 "$tmp"
cupsd_pid=""
helper_pids=()
# Waits for a helper started in the background and forgets its pid, which
# another process may have once it is reaped.
wait_helper() {
  local pid="$1" rc=0 p keep=()
  wait "$pid" || rc=$?
  for p in "${helper_pids[@]}"; do [ "$p" = "$pid" ] || keep+=("$p"); done
  helper_pids=("${keep[@]}")
  return "$rc"
}
cleanup() {
  local pid
  for pid in "${helper_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  cupsd_stop
  [ -n "${VORTAN_KEEP_TMP:-}" ] || rm -rf "$tmp"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if [ -f "$tmp/log/error_log" ]; then
    echo "--- end of the CUPS error log" >&2
    grep -v '^D ' "$tmp/log/error_log" | tail -n 40 >&2
  fi
  exit 1
}

# The filter's log folder: a root run of the filter makes it when it is
# missing. One an older version left (open to every user, or root's alone)
# gets the layout the package's tmpfiles.d entry gives it at boot.
if [ -d /tmp/vtan_log ] && [ ! -L /tmp/vtan_log ] && [ "$(stat -c %u /tmp/vtan_log)" = 0 ] &&
   [ "$(stat -c %a:%G /tmp/vtan_log)" != 2775:lp ]; then
  chgrp lp /tmp/vtan_log
  chmod 2775 /tmp/vtan_log
fi

# --- A private ServerBin: the system's filters and backends plus ours -------
serverbin="$tmp/serverbin"
mkdir -p "$serverbin/filter" "$serverbin/backend"
for dir in /usr/lib/cups/*/; do
  name="$(basename "$dir")"
  [ "$name" = filter ] || [ "$name" = backend ] || ln -s "$dir" "$serverbin/$name"
done
for f in /usr/lib/cups/filter/* /usr/lib/cups/backend/*; do
  ln -s "$f" "$serverbin/$(basename "$(dirname "$f")")/"
done
# Copies, owned by root and not writable by others, as cupsd demands of
# programs it runs; mode 0755 makes cupsd run the backend as lp.
install -m 755 "$build/rastertovortan" "$serverbin/filter/rastertovortan"
install -m 755 "$build/tools/vortansim" "$serverbin/backend/vortansim"

mkdir -p "$tmp/etc" "$tmp/spool/tmp" "$tmp/cache" "$tmp/state" "$tmp/log" "$tmp/out" "$tmp/ref"
chmod 1777 "$tmp/out"  # where the backend, as lp, writes
# cupsfilter runs the same filters outside the server.
printf 'ServerBin %s\n' "$serverbin" >"$tmp/cupsfilter.conf"

# --- A free port -------------------------------------------------------------
port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
port=""
for _ in $(seq 50); do
  candidate=$((20000 + RANDOM % 40000))
  if port_free "$candidate"; then port="$candidate"; break; fi
done
[ -n "$port" ] || fail "no free port found"
sock="$tmp/cups.sock"

cat >"$tmp/etc/cups-files.conf" <<EOF
ServerRoot $tmp/etc
ServerBin $serverbin
RequestRoot $tmp/spool
TempDir $tmp/spool/tmp
CacheDir $tmp/cache
StateDir $tmp/state
AccessLog $tmp/log/access_log
ErrorLog $tmp/log/error_log
PageLog $tmp/log/page_log
Printcap $tmp/etc/printcap
User lp
Group lp
SystemGroup root
FileDevice No
EOF
cat >"$tmp/etc/cupsd.conf" <<EOF
LogLevel debug
MaxLogSize 0
PageLogFormat %p %j %P %C
Listen 127.0.0.1:$port
Listen $sock
Browsing No
WebInterface No
DefaultAuthType None
ErrorPolicy abort-job
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF

cupsd_start() {
  cupsd -f -c "$tmp/etc/cupsd.conf" -s "$tmp/etc/cups-files.conf" &
  cupsd_pid=$!
  for _ in $(seq 100); do
    [ -S "$sock" ] && lpstat -h "$sock" -r >/dev/null 2>&1 && ! port_free "$port" && break
    kill -0 "$cupsd_pid" 2>/dev/null || { cupsd_pid=""; fail "cupsd did not start"; }
    sleep 0.1
  done
  lpstat -h "$sock" -r >/dev/null 2>&1 || fail "cupsd does not answer on $sock"
}

cupsd_stop() {
  if [ -n "$cupsd_pid" ]; then
    kill "$cupsd_pid" 2>/dev/null || true
    wait "$cupsd_pid" 2>/dev/null || true
    cupsd_pid=""
  fi
}
