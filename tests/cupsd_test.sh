#!/usr/bin/env bash
# Prints through a real CUPS server. A private cupsd, listening on 127.0.0.1
# at a free port and on a socket in a temporary folder, gets two queues for
# the Marlo PPD on the vortansim backend: one whose printer is ready at once
# and one that answers the first two status requests of a job with "not
# ready". Sample cards go through each queue one-sided and two-sided, with
# two-way communication on and off. Each job must complete, report its cards
# to CUPS, and deliver to the backend exactly the stream the filter chain
# makes from the same PostScript when cupsfilter runs it directly (status
# requests aside, which only a two-way job sends).
#
#   usage: cupsd_test.sh <build folder> <source folder>
#
# cupsd runs filters and backends as lp, so the server must be started by
# root; anyone else skips this test (exit status 77). Nothing outside the
# temporary folder is written, apart from the filter's log folder
# /tmp/vtan_log. A root run goes first, then lp's jobs must still write the log.
# VORTAN_KEEP_TMP=1 keeps the temporary folder (logs, streams, previews).
set -euo pipefail

build="$(cd "$1" && pwd)"
src="$(cd "$2" && pwd)"
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the CUPS server test starts cupsd, which needs root"
  exit 77
fi
for tool in cupsd cupsfilter lpadmin lp lpstat ipptool gs; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/setup.sh)" >&2; exit 1; }
done

ppd="$build/ppd/vortan-marlo.ppd"
sample="$src/scripts/sample-card.ps"
decode="$build/tools/vortan-decode"
for f in "$ppd" "$sample" "$decode" "$build/rastertovortan" "$build/tools/vortansim"; do
  [ -f "$f" ] || { echo "FAIL: $f is missing; build first" >&2; exit 1; }
done

# lp must reach everything below the temporary folder.
tmp="$(mktemp -d /tmp/vortan-cupsd.XXXXXX)"
chmod 755 "$tmp"
cupsd_pid=""
cleanup() {
  if [ -n "$cupsd_pid" ]; then
    kill "$cupsd_pid" 2>/dev/null || true
    wait "$cupsd_pid" 2>/dev/null || true
  fi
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

# The filter's log folder: root's cupsfilter run below makes it when it is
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

start=$SECONDS
cupsd -f -c "$tmp/etc/cupsd.conf" -s "$tmp/etc/cups-files.conf" &
cupsd_pid=$!
for _ in $(seq 100); do
  [ -S "$sock" ] && lpstat -h "$sock" -r >/dev/null 2>&1 && ! port_free "$port" && break
  kill -0 "$cupsd_pid" 2>/dev/null || { cupsd_pid=""; fail "cupsd did not start"; }
  sleep 0.1
done
lpstat -h "$sock" -r >/dev/null 2>&1 || fail "cupsd does not answer on $sock"

lpadmin -h "$sock" -p ready -E -v "vortansim:$tmp/out/ready" -P "$ppd" 2>/dev/null ||
  fail "lpadmin could not add the queue 'ready'"
lpadmin -h "$sock" -p busy -E -v "vortansim:$tmp/out/busy?busy=2" -P "$ppd" 2>/dev/null ||
  fail "lpadmin could not add the queue 'busy'"

# --- The jobs -----------------------------------------------------------------
# The same PostScript through cupsfilter, one-way, as root: the jobs cupsd
# then runs as lp must still write the filter's log after it.
printf 'ServerBin %s\n' "$serverbin" >"$tmp/cupsfilter.conf"
for duplex in 0 1; do
  cupsfilter -c "$tmp/cupsfilter.conf" -p "$ppd" -m printer/vortan -e \
    -o "DualSidePrinting=$duplex" -o Bidi=0 "$sample" \
    >"$tmp/ref/duplex-$duplex.bin" 2>"$tmp/ref/duplex-$duplex.log" ||
    fail "cupsfilter failed: $(grep -E '^ERROR' "$tmp/ref/duplex-$duplex.log" || true)"
done

# name queue two-sided bidi
jobs_table=(
  "one-way-simplex ready 0 0"
  "one-way-duplex ready 1 0"
  "two-way-simplex busy 0 1"
  "two-way-duplex busy 1 1"
)
declare -A job_id job_ref
for row in "${jobs_table[@]}"; do
  read -r name queue duplex bidi <<<"$row"
  out="$(lp -h "$sock" -d "$queue" -t "$name" -o "DualSidePrinting=$duplex" -o "Bidi=$bidi" \
         "$sample")" || fail "lp refused $name"
  id="${out#request id is $queue-}"
  id="${id%% *}"
  [[ "$id" =~ ^[0-9]+$ ]] || fail "no job id in '$out'"
  job_id[$name]="$id"
done


# Waits for a job to end; prints its state (completed, aborted, canceled).
cat >"$tmp/job-state.test" <<'EOF'
{
  NAME "job state"
  OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id $job_id
  ATTR name requesting-user-name root
  ATTR keyword requested-attributes job-state
  STATUS successful-ok
  DISPLAY job-state
}
EOF
job_state() {
  ipptool -c -T 10 -d "job_id=$2" "ipp://127.0.0.1:$port/printers/$1" "$tmp/job-state.test" |
    sed -n '/^job-state$/{n;p}'
}
wait_job() {
  local queue="$1" id="$2" state="" deadline=$((SECONDS + 60))
  while [ $SECONDS -lt $deadline ]; do
    state="$(job_state "$queue" "$id" || true)"
    case "$state" in completed|aborted|canceled) echo "$state"; return 0 ;; esac
    sleep 0.5
  done
  echo "${state:-unknown} after 60 s"
}

for row in "${jobs_table[@]}"; do
  read -r name queue duplex bidi <<<"$row"
  id="${job_id[$name]}"
  state="$(wait_job "$queue" "$id")"
  [ "$state" = completed ] || fail "job $name ($queue-$id) is $state"

  got="$tmp/out/$queue-$id.bin"
  [ -s "$got" ] || fail "$name: the backend stored no stream at $got"
  listing="$("$decode" "$got")" || fail "$name: the stream does not decode: $listing"
  status_requests="$(grep -c ' GetStatus' <<<"$listing" || true)"
  # Two-way: status before the first card (busy, busy, ready) and after each
  # card; one-way: none.
  if [ "$bidi" = 1 ]; then
    want=$([ "$duplex" = 1 ] && echo 4 || echo 5)
  else
    want=0
  fi
  [ "$status_requests" = "$want" ] ||
    fail "$name: $status_requests status requests, $want expected"
  "$decode" --without-status "$tmp/$name.bin" "$got" >/dev/null
  cmp -s "$tmp/$name.bin" "$tmp/ref/duplex-$duplex.bin" ||
    fail "$name: the backend received another stream than cupsfilter makes ($(cmp "$tmp/$name.bin" "$tmp/ref/duplex-$duplex.bin" 2>&1 || true))"
  [ -s "$tmp/out/$queue-$id.txt" ] && [ -s "$tmp/out/$queue-$id-card1-front.png" ] ||
    fail "$name: the backend wrote no listing or preview"

  # What the filter told CUPS: a card started, a card printed, and on the
  # busy printer why it waited.
  cards=$([ "$duplex" = 1 ] && echo 1 || echo 2)
  log="$(grep "\[Job $id\]" "$tmp/log/error_log" || true)"
  [ "$(grep -c 'PAGE: [0-9]* 1$' <<<"$log" || true)" = "$cards" ] ||
    fail "$name: not $cards PAGE lines: $(grep 'PAGE:' <<<"$log" || true)"
  grep -q "Printing card $cards\$" <<<"$log" || fail "$name: no 'Printing card $cards'"
  if [ "$bidi" = 1 ]; then
    grep -q 'Printer not ready (main status 0x4d000101' <<<"$log" ||
      fail "$name: the wait for the busy printer was not reported"
  fi
  # and CUPS counted the cards in its page log.
  grep -qx "$queue $id total $cards" "$tmp/log/page_log" ||
    fail "$name: the page log does not count $cards cards: $(cat "$tmp/log/page_log")"
done

# After root's run, every job of lp wrote its log (a job that cannot says so),
# and the folder has the layout that lets both and nobody else write there.
# (Who wrote cp.log last is not checked: other tests run the filter as well.)
! grep -q 'cannot be written' "$tmp/log/error_log" ||
  fail "a job could not write its log: $(grep 'cannot be written' "$tmp/log/error_log" | head -n 1)"
[ "$(stat -c %a:%G /tmp/vtan_log)" = 2775:lp ] ||
  fail "the log folder is $(stat -c %a:%U:%G /tmp/vtan_log), not 2775 with group lp"

kill "$cupsd_pid"
wait "$cupsd_pid" 2>/dev/null || true
cupsd_pid=""
echo "CUPS server jobs: PASS ($((SECONDS - start)) s)"
