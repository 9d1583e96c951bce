# The printer application's server for the tests and scripts that run one:
# on localhost at a free port, with its state, spool, log and domain socket
# in one folder, stopped by its pid (within 30 s) on exit.
#
#   source app_lib.sh [--dir DIR | --within DIR] <build folder> <source folder> [name]
#
# By default the folder is a new /tmp/vortan-NAME.XXXXXX with out/ for the
# simulated printers, removed on exit (VORTAN_KEEP_TMP=1 keeps it).
#   --dir DIR     the folder is DIR (made if missing) and is kept: a
#                 benchmark's or a demo's work folder.
#   --within DIR  inside a test that already owns the temporary folder, the
#                 exit trap, fail and port (cupsd_lib.sh): the server's files
#                 go to DIR, its port is another, it is stopped before the
#                 test's own exit steps, and app_fail adds its log to fail.
#
# Sets build, src, app, decode, app_dir, app_port, app_base (and, but for
# --within, port and base, the same; tmp by default). start_server reads
# log_level (info; empty leaves PAPPL's own) and server_log. Defines require,
# fail (but for --within), app_fail, start_server, stop_server, add_printer,
# admin_password, ipp (ipptool on a test file written here), print_job,
# jobs_of, card_ejects.
app_mode=temp
case "${1:-}" in
  --dir) app_mode=dir app_dir="$2"; shift 2 ;;
  --within) app_mode=within app_dir="$2"; shift 2 ;;
esac
set -euo pipefail
if [ "$app_mode" != within ]; then
  set -E
  # A command that fails outside a check says so before the script ends.
  trap 'echo "FAIL: ${BASH_SOURCE[0]##*/} line $LINENO: $BASH_COMMAND" >&2' ERR
fi

build="$(cd "$1" && pwd)"
src="$(cd "$2" && pwd)"
app="$build/app/vortan-printer-app"
decode="$build/tools/vortan-decode"
require() {  # commands, and files (with a slash) that a build makes
  local need
  for need in "$@"; do
    case "$need" in
      */*) [ -e "$need" ] || { echo "FAIL: $need is missing; build first" >&2; exit 1; } ;;
      *) command -v "$need" >/dev/null || { echo "FAIL: $need is not installed (scripts/setup.sh)" >&2; exit 1; } ;;
    esac
  done
}
require ipptool python3 "$app"
# PAPPL's client sub-commands keep their options until they exit; leaks of
# the card pipeline are checked by the filter's and the in-process tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"

if [ "$app_mode" = temp ]; then
  tmp="$(mktemp -d "/tmp/vortan-$3.XXXXXX")"
  app_dir="$tmp"
  mkdir "$tmp/out"
else
  mkdir -p "$app_dir"
  app_dir="$(cd "$app_dir" && pwd)"
fi
log_level=info
server_log="$app_dir/log"
server_pid=""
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
app_log_tail() {
  [ -f "$server_log" ] || return 0
  echo "--- end of the application's log" >&2
  grep -v '^D ' "$server_log" | tail -n 30 >&2 || true
}
if [ "$app_mode" = within ]; then
  # The server stops first, then the test's own exit steps run.
  outer_exit="$(trap -p EXIT)"
  outer_exit="${outer_exit#"trap -- '"}"
  outer_exit="${outer_exit%"' EXIT"}"
  trap "stop_server || true${outer_exit:+; $outer_exit}" EXIT
  app_fail() { app_log_tail; fail "$@"; }
else
  helper_pids=()
  cleanup() {
    for pid in "${helper_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    stop_server || true
    [ "$app_mode" != temp ] || [ -n "${VORTAN_KEEP_TMP:-}" ] || rm -rf "$tmp"
  }
  trap cleanup EXIT
  fail() {
    echo "FAIL: $*" >&2
    app_log_tail
    exit 1
  }
  app_fail() { fail "$@"; }
fi

# Another port than the test's own, if it has one.
app_port=""
for _ in 1 2 3 4 5; do
  app_port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  [ "$app_mode" = within ] && [ "$app_port" = "${port:-}" ] || break
done
app_base="ipp://localhost:$app_port"
if [ "$app_mode" != within ]; then
  port="$app_port"
  base="$app_base"
fi
mkdir -p "$app_dir/spool" "$app_dir/tests"
# The server's domain socket, through which the sub-commands administer it
# without a password, lives in this folder too (PAPPL takes it from
# SNAP_COMMON).
export SNAP_COMMON="$app_dir/run"
mkdir -p -m 700 "$SNAP_COMMON"
chmod 700 "$SNAP_COMMON"

# ipptool reads its requests from files, written to $app_dir/tests.
# Jobs of one printer: "id,state" lines.
cat >"$app_dir/tests/get-jobs.test" <<'T'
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
cat >"$app_dir/tests/print.test" <<'T'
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
cat >"$app_dir/tests/cancel.test" <<'T'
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

cat >"$app_dir/tests/get-job.test" <<'T'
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
  DISPLAY job-state-message
  DISPLAY job-impressions
  DISPLAY job-impressions-completed }
T

ipp() {  # uri test [ipptool options...]
  local uri="$1" test="$2"
  shift 2
  ipptool -T 30 "$@" "$uri" "$app_dir/tests/$test.test"
}

# Card ejects in a stream's listing (vortan-decode's output).
card_ejects() {  # listing file
  awk '/^[0-9a-f]+ +[0-9]+ / && $4 == "OutCard"' "$1" | grep -c . || true
}
# Prints the job id. PAPPL 1.3 streams a page raster straight to the printer
# and turns it away as busy while the printer prints (at times before it has
# read the request, so without an IPP answer): an IPP client sends it again.
print_job() {  # printer user name document format
  local out tries
  for ((tries = 0; tries < 600; tries++)); do
    if out="$(ipp "$app_base/ipp/print/$1" print -t -d "user=$2" -d "name=$3" -f "$4" -d "filetype=$5" 2>&1)"; then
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
  local opts=(-o server-port="$app_port" -o listen-hostname=localhost -o state-file="$app_dir/state"
              -o spool-directory="$app_dir/spool" -o log-file="$server_log")
  [ -z "$log_level" ] || opts+=(-o log-level="$log_level")
  TMPDIR="$app_dir" "$app" server "${opts[@]}" "$@" &
  server_pid=$!
  for _ in $(seq 100); do
    ipptool -q -T 2 "$app_base/ipp/system" "$src/tests/ipp/get-system.test" 2>/dev/null && return 0
    kill -0 "$server_pid" 2>/dev/null || app_fail "the server did not start"
    sleep 0.1
  done
  app_fail "the server did not answer on port $app_port"
}

# Over the domain socket: the service's own user needs no password.
add_printer() {  # name driver device-uri
  TMPDIR="$app_dir" "$app" add -d "$1" -m "$2" -v "$3" || app_fail "cannot add printer $1 ($2)"
}

admin_password() { cat "$app_dir/state.password"; }

# "id state" lines of a printer's jobs (which: all, completed, not-completed).
jobs_of() {  # printer which
  ipp "$app_base/ipp/print/$1" get-jobs -c -d "which=$2" | sed -n 's/^\([0-9][0-9]*\),\([a-z-]*\)$/\1 \2/p'
}
