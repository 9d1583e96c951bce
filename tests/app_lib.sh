# Shared by the printer application's load and security tests: one server on
# localhost at a free port, with its state, spool, domain socket and
# simulated printers in a temporary folder, stopped by its pid on exit.
#
#   source app_lib.sh <build folder> <source folder> <name>
#
# Sets build, src, app, decode, tmp, port, base; defines fail, start_server,
# stop_server, add_printer, admin_password, ipp (ipptool on a test file
# written here), jobs_of.
set -Eeuo pipefail
# A command that fails outside a check says so before the script ends.
trap 'echo "FAIL: ${BASH_SOURCE[0]##*/} line $LINENO: $BASH_COMMAND" >&2' ERR

build="$(cd "$1" && pwd)"
src="$(cd "$2" && pwd)"
app="$build/app/vortan-printer-app"
decode="$build/tools/vortan-decode"
for tool in ipptool gs python3 curl; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/setup.sh)" >&2; exit 1; }
done
for f in "$app" "$decode"; do
  [ -x "$f" ] || { echo "FAIL: $f is missing; build first" >&2; exit 1; }
done
# PAPPL's client sub-commands keep their options until they exit.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"

tmp="$(mktemp -d "/tmp/vortan-$3.XXXXXX")"
server_pid=""
helper_pids=()
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    # A server that does not stop within 30 s is a fault of its own.
    for _ in $(seq 300); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$server_pid" 2>/dev/null; then
      kill -9 "$server_pid" 2>/dev/null || true
      wait "$server_pid" 2>/dev/null || true
      server_pid=""
      return 1
    fi
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  fi
}
cleanup() {
  for pid in "${helper_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  stop_server || true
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
mkdir -p "$tmp/spool" "$tmp/out" "$tmp/tests"
# The server's domain socket, through which the sub-commands administer it
# without a password, lives in this test's own folder (PAPPL takes it from
# SNAP_COMMON).
export SNAP_COMMON="$tmp/run"
mkdir -m 700 "$SNAP_COMMON"

# ipptool reads its requests from files, written to $tmp/tests.
cat >"$tmp/tests/get-system.test" <<'T'
{ NAME "Get-System-Attributes"
  OPERATION Get-System-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri system-uri $uri
  STATUS successful-ok }
T
# Jobs of one printer: "id,state" lines.
cat >"$tmp/tests/get-jobs.test" <<'T'
{ NAME "Get-Jobs"
  OPERATION Get-Jobs
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR keyword which-jobs $which
  ATTR keyword requested-attributes job-id,job-state
  STATUS successful-ok
  DISPLAY job-id
  DISPLAY job-state }
T
# A document sent once (see print_job for a busy printer).
cat >"$tmp/tests/print.test" <<'T'
{ NAME "Print-Job"
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name $user
  ATTR name job-name $name
  ATTR mimeMediaType document-format $filetype
  FILE $filename
  STATUS successful-ok
  DISPLAY job-id }
T
cat >"$tmp/tests/cancel.test" <<'T'
{ NAME "Cancel-Job"
  OPERATION Cancel-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id $job
  ATTR name requesting-user-name $user
  STATUS successful-ok }
T

cat >"$tmp/tests/get-job.test" <<'T'
{ NAME "Get-Job-Attributes"
  OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id $job
  STATUS successful-ok
  DISPLAY job-state
  DISPLAY job-state-reasons
  DISPLAY job-state-message }
T

ipp() {  # uri test [ipptool options...]
  local uri="$1" test="$2"
  shift 2
  ipptool -T 30 "$@" "$uri" "$tmp/tests/$test.test"
}

# Prints the job id. PAPPL 1.3 streams a page raster straight to the printer
# and turns it away as busy while the printer prints (at times before it has
# read the request, so without an IPP answer): an IPP client sends it again.
print_job() {  # printer user name document format
  local out tries
  for ((tries = 0; tries < 600; tries++)); do
    if out="$(ipp "$base/ipp/print/$1" print -t -d "user=$2" -d "name=$3" -f "$4" -d "filetype=$5" 2>&1)"; then
      sed -n 's/^.*job-id (integer) = \([0-9]*\).*$/\1/p' <<<"$out" | tail -n 1
      return 0
    fi
    grep -q 'server-error-busy' <<<"$out" || break
    sleep 0.3
  done
  echo "$3: $out" >&2
  return 1
}

start_server() {  # [server options...]
  TMPDIR="$tmp" "$app" server -o server-port="$port" -o listen-hostname=localhost \
    -o state-file="$tmp/state" -o spool-directory="$tmp/spool" \
    -o log-file="$tmp/log" -o log-level=info "$@" &
  server_pid=$!
  for _ in $(seq 100); do
    ipptool -q -T 2 "$base/ipp/system" "$tmp/tests/get-system.test" 2>/dev/null && return 0
    kill -0 "$server_pid" 2>/dev/null || fail "the server did not start"
    sleep 0.1
  done
  fail "the server did not answer on port $port"
}

# Over the domain socket: the service's own user needs no password.
add_printer() {  # name driver device-uri
  TMPDIR="$tmp" "$app" add -d "$1" -m "$2" -v "$3" || fail "cannot add printer $1 ($2)"
}

admin_password() { cat "$tmp/state.password"; }

# "id state" lines of a printer's jobs (which: all, completed, not-completed).
jobs_of() {  # printer which
  ipp "$base/ipp/print/$1" get-jobs -c -d "which=$2" | sed -n 's/^\([0-9][0-9]*\),\([a-z-]*\)$/\1 \2/p'
}
