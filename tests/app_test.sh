#!/usr/bin/env bash
# The printer application end to end, as IPP clients use it. One server on
# 127.0.0.1 at a free port, with its state, spool and simulated printers in a
# temporary folder:
#   1. every driver's printer on the simulated device passes CUPS's own IPP
#      conformance files (ipp-1.1, ipp-2.0, ipp-everywhere) with a PDF and a
#      JPEG, with no FAIL;
#   2. the same page raster with the same settings gives exactly the filter's
#      stream, one case per family, and the stream decodes;
#   3. values out of range and unsupported formats are refused, a cancelled
#      job leaves the printer idle and the next job prints, and printers and
#      their settings survive a restart.
#
#   usage: app_test.sh <build folder> <source folder> [quick]
#
# "quick" runs the conformance files for one driver only (sanitizer builds).
# VORTAN_KEEP_TMP=1 keeps the temporary folder (log, streams, previews).
set -euo pipefail

build="$(cd "$1" && pwd)"
src="$(cd "$2" && pwd)"
mode="${3:-full}"
app="$build/app/vortan-printer-app"
filter="$build/rastertovortan"
decode="$build/tools/vortan-decode"
for tool in ipptool gs python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/setup.sh)" >&2; exit 1; }
done
for f in "$app" "$filter" "$decode"; do
  [ -x "$f" ] || { echo "FAIL: $f is missing; build first" >&2; exit 1; }
done

tmp="$(mktemp -d /tmp/vortan-app.XXXXXX)"
server_pid=""
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  fi
}
cleanup() {
  stop_server
  [ -n "${VORTAN_KEEP_TMP:-}" ] || rm -rf "$tmp"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  [ -f "$tmp/log" ] && { echo "--- end of the application's log" >&2; grep -v '^D ' "$tmp/log" | tail -n 30 >&2; }
  exit 1
}

port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
base="ipp://localhost:$port"
mkdir -p "$tmp/spool" "$tmp/out"

start_server() {
  # The domain socket of a user's own server goes to TMPDIR.
  TMPDIR="$tmp" "$app" server -o server-port="$port" -o listen-hostname=localhost \
    -o state-file="$tmp/state" -o spool-directory="$tmp/spool" \
    -o log-file="$tmp/log" -o log-level=debug &
  server_pid=$!
  for _ in $(seq 1 100); do
    ipptool -q -T 2 "$base/ipp/system" get-system-attributes.test 2>/dev/null && return 0
    kill -0 "$server_pid" 2>/dev/null || fail "the server did not start"
    sleep 0.1
  done
  fail "the server did not answer on port $port"
}

# ipptool reads its requests from files; these are written here.
cat >"$tmp/get-system-attributes.test" <<'T'
{ OPERATION Get-System-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri system-uri $uri
  STATUS successful-ok }
T
cp "$tmp/get-system-attributes.test" ./get-system-attributes.test 2>/dev/null || true
