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
# Root only (exit status 77 skips otherwise); the server's setup is
# cupsd_lib.sh's. VORTAN_KEEP_TMP=1 keeps the temporary folder (logs,
# streams, previews).
set -euo pipefail

source "$(dirname "$0")/cupsd_lib.sh" "$1" "$2" cupsd

ppd="$build/ppd/vortan-marlo.ppd"
sample="$src/scripts/sample-card.ps"
decode="$build/tools/vortan-decode"
for f in "$ppd" "$sample"; do
  [ -f "$f" ] || fail "$f is missing; build first"
done

start=$SECONDS
cupsd_start

lpadmin -h "$sock" -p ready -E -v "vortansim:$tmp/out/ready" -P "$ppd" 2>/dev/null ||
  fail "lpadmin could not add the queue 'ready'"
lpadmin -h "$sock" -p busy -E -v "vortansim:$tmp/out/busy?busy=2" -P "$ppd" 2>/dev/null ||
  fail "lpadmin could not add the queue 'busy'"

# --- The jobs -----------------------------------------------------------------
# The same PostScript through cupsfilter, one-way, as root: the jobs cupsd
# then runs as lp must still write the filter's log after it.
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
! grep -q 'cannot be written' "$tmp/log/error_log" ||
  fail "a job could not write its log: $(grep 'cannot be written' "$tmp/log/error_log" | head -n 1)"
[ "$(stat -c %a:%G /tmp/vtan_log)" = 2775:lp ] ||
  fail "the log folder is $(stat -c %a:%U:%G /tmp/vtan_log), not 2775 with group lp"

cupsd_stop
echo "CUPS server jobs: PASS ($((SECONDS - start)) s)"
