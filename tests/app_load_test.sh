#!/usr/bin/env bash
# The printer application under a batch, with cancels, a printer that goes
# away and a restart. One server (see app_lib.sh) with simulated printers:
# four Marlo printers (two-way communication on one, LZO on two) and two
# Corvo printers for the regular jobs, a Marlo printer that always answers "not
# ready" (the cancelled jobs wait there), and one whose device hangs up 1 MB
# into a job.
#   - Two batches of jobs by IPP (PDF, JPEG and PWG raster) from five clients
#     at once, the server restarted between them: printers, card settings and
#     defaults are kept and job ids go on.
#   - In each batch, jobs on the "not ready" printer are cancelled at random
#     moments (queued or waiting); with two-way communication off, the next
#     job prints there.
#   - The job on the hanging device aborts with the reason and leaves the
#     printer idle; set up again on a mended device, the printer prints.
#   - Every completed job left exactly one stream that decodes, with one
#     card eject per card and ending with one, and equal (status aside) to
#     the other jobs of the same document on the same printer; only the
#     jobs meant to are cancelled or aborted; no job is left unfinished.
#   - Memory: 500 one-card PWG raster jobs through 25 printers; the
#     server's resident memory after all 500 is within 8 MiB of after 50.
#
#   usage: app_load_test.sh <build folder> <source folder> [quick]
#
# "quick" (sanitizer builds) sends 30 jobs with 4 cancels and leaves out the
# memory series. RANDOM_SEED=N repeats the cancel moments of a run;
# VORTAN_KEEP_TMP=1 keeps the temporary folder.
source "$(dirname "$0")/app_lib.sh" "$1" "$2" app-load
require gs curl "$decode"
mode="${3:-full}"
start=$SECONDS
seed="${RANDOM_SEED:-$$}"
RANDOM=$seed
per_batch=50 cancels=5 memory_jobs=500 memory_printers=25
[ "$mode" = quick ] && { per_batch=15; cancels=2; memory_jobs=0; }
batch_limit=240  # seconds for every job of a batch to end
never=100000     # "not ready" answers per job (the most the simulator takes): never ready
hangup_at=1000000

# --- Documents -------------------------------------------------------------------
sample="$src/scripts/sample-card.ps"
cd "$tmp"
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=card.pdf "$sample"
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=jpeg -r150 -dFirstPage=1 -dLastPage=1 -sOutputFile=card.jpg "$sample"
raster() {  # output dpi width height (points) pages
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pwgraster -r"$2" -dcupsColorSpace=19 -dcupsBitsPerColor=8 \
    -dDEVICEWIDTHPOINTS="$3" -dDEVICEHEIGHTPOINTS="$4" -dFIXEDMEDIA -dPDFFitPage -dFirstPage=1 \
    -dLastPage="$5" -sOutputFile="$1" "$sample" 2>/dev/null
}
raster card.pwg 300 157.44 243.84 2
raster one.pwg 300 157.44 243.84 1
raster corvo.pwg 600 158.88 253.44 1
declare -A format=([pdf]=application/pdf [jpg]=image/jpeg [pwg]=image/pwg-raster)
# file key -> document and cards
declare -A doc=([pdf]=card.pdf [jpg]=card.jpg [pwg]=card.pwg [one]=one.pwg [corvo]=corvo.pwg)
declare -A cards=([pdf]=2 [jpg]=1 [pwg]=2 [one]=1 [corvo]=1)

# --- Printers and their settings ---------------------------------------------------
start_server
regular=(p1 p2 p3 p4 c1 c2)
for p in p1 p2 p3 p4 busy gone; do
  uri="vortansim:$tmp/out/$p"
  [ "$p" = busy ] && uri+="?busy=$never"
  [ "$p" = gone ] && uri+="?hangup=$hangup_at"
  add_printer "$p" vortan-170 "$uri"
done
add_printer c1 vortan-181 "vortansim:$tmp/out/c1"
add_printer c2 vortan-181 "vortansim:$tmp/out/c2"
memory=()
for ((m = 1; m <= (memory_jobs ? memory_printers : 0); m++)); do
  memory+=("m$m")
  add_printer "m$m" vortan-170 "vortansim:$tmp/out/m$m"
done
password="$(admin_password)"
# The web forms' token, one per server run.
form_token() {
  local page
  page="$(curl -sf -u "admin:$password" "http://localhost:$port/p1/cards")" || fail "no Card Settings page"
  session="$(sed -n 's/.*name="session" value="\([0-9a-f]*\)".*/\1/p' <<<"$page" | head -n 1)"
  [ -n "$session" ] || fail "no form token on the Card Settings page"
}
form_token
card_settings() {  # printer form (an unchecked box is not sent: false)
  local page
  page="$(curl -sf -u "admin:$password" --data "session=$session&$2" "http://localhost:$port/$1/cards")" &&
    grep -q "Changes saved" <<<"$page" || fail "the Card Settings of $1 were not saved"
}
# Two-way communication waits a second for the status after every card:
# on for p1 and the "not ready" printer only.
card_settings p1 "two-way-communication=true"
card_settings p2 "compress-data=true"
card_settings p3 "compress-data=true"
for p in p4 c1 c2 gone "${memory[@]}"; do card_settings "$p" "compress-data=false"; done
# A default set over IPP by the administrator, kept over the restart.
cat >"$tmp/tests/set-sharpening.test" <<'T'
{ NAME "Set-Printer-Attributes"
  OPERATION Set-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  GROUP printer-attributes-tag
  ATTR integer sharpening-default 4
  STATUS successful-ok }
T
cat >"$tmp/tests/get-sharpening.test" <<'T'
{ NAME "Get-Printer-Attributes"
  OPERATION Get-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR keyword requested-attributes sharpening-default
  STATUS successful-ok
  EXPECT sharpening-default WITH-VALUE 4 }
T
ipp "ipp://admin:$password@localhost:$port/ipp/print/p2" set-sharpening -t >/dev/null &&
  ipp "$base/ipp/print/p2" get-sharpening -t >/dev/null || fail "the administrator could not set sharpening-default on p2"

# --- A batch ------------------------------------------------------------------------
# Rows "name printer file outcome". PAPPL 1.3 streams a page raster straight
# to the printer: one sent while the printer prints is turned away as busy
# and aborted, and that abort can close the device under the job in progress
# (which then aborts too) or deadlock the server against a thread that holds
# the system. IPP clients do send them so; here each page raster printer
# (p3, p4 and the Corvo c2) has one client, whose requests return once the
# job has printed, and PDF and JPEG, which PAPPL queues, go to p1, p2, c1.
declare -A row_printer row_file row_outcome job_id job_state job_note
batch_rows() {  # batch number: prints row names, defines the rows
  local b="$1" k n=0 p f files=(pdf jpg pwg one)
  for ((k = 0; k < cancels; k++)); do
    row_printer[b$b-cancel-$k]=busy row_file[b$b-cancel-$k]=jpg row_outcome[b$b-cancel-$k]=canceled
  done
  row_printer[b$b-busy-after]=busy row_file[b$b-busy-after]=jpg row_outcome[b$b-busy-after]=completed
  if [ "$b" = 1 ]; then
    row_printer[b1-hangup]=gone row_file[b1-hangup]=pdf row_outcome[b1-hangup]=aborted
  else
    row_printer[b2-gone-after]=gone row_file[b2-gone-after]=pdf row_outcome[b2-gone-after]=completed
  fi
  local queued=(p1 p2 c1) raster=(p3 p4 c2)
  for ((k = 0; k < per_batch - cancels - 2; k++)); do
    f="${files[k % ${#files[@]}]}"
    case "$f" in
      pdf|jpg) p="${queued[(k / 4) % 3]}" ;;
      *) p="${raster[(k / 4) % 3]}"; [ "$p" = c2 ] && f=corvo ;;
    esac
    row_printer[b$b-$k]="$p" row_file[b$b-$k]="$f" row_outcome[b$b-$k]=completed
  done
}
send() {  # row user: prints "row id"
  local row="$1" id
  id="$(print_job "${row_printer[$row]}" "$2" "$row" "${doc[${row_file[$row]}]}" \
    "${format[${row_file[$row]}]:-image/pwg-raster}")" || return 1
  [ -n "$id" ] || { echo "$row: no job id" >&2; return 1; }
  echo "$row $id"
}
# The canceller queues its jobs on the printer that never gets ready (with
# two-way communication they wait for it until cancelled), cancels each at a
# random moment within 2.5 s of the last (queued or waiting), then turns
# two-way communication off and sends one that prints.
canceller() {  # batch
  local b="$1" k line id
  declare -a ids=()
  card_settings busy "two-way-communication=true"
  for ((k = 0; k < cancels; k++)); do
    line="$(send "b$b-cancel-$k" canceller)" || exit 1
    echo "$line"
    ids+=("${line#* }")
  done
  for id in "${ids[@]}"; do
    k=$((RANDOM % 250))
    sleep "$((k / 100)).$((k % 100 / 10))$((k % 10))"
    ipp "$base/ipp/print/busy" cancel -q -d "job=$id" -d user=canceller || { echo "cancel $id refused" >&2; exit 1; }
  done
  card_settings busy "two-way-communication=false"
  send "b$b-busy-after" canceller || exit 1
}
run_batch() {  # batch number
  local b="$1" rows=() c i pids=() row id sent_at
  batch_rows "$b"
  for row in "${!row_outcome[@]}"; do
    [[ "$row" == b$b-[0-9]* || "$row" == b$b-hangup || "$row" == b$b-gone-after ]] && rows+=("$row")
  done
  sent_at=$SECONDS
  canceller "$b" >"$tmp/batch$b-canceller.ids" 2>"$tmp/batch$b-canceller.err" &
  pids+=($!)
  # Clients 0 and 1 share the queued printers; 2, 3 and 4 have one raster
  # printer each.
  declare -A mine=([0]="p1 p2 c1 gone" [1]="p1 p2 c1 gone" [2]=p3 [3]=p4 [4]=c2)
  local n=0
  for c in 0 1 2 3 4; do
    (for row in "${rows[@]}"; do
       [[ " ${mine[$c]} " == *" ${row_printer[$row]} "* ]] || continue
       # the shared printers' rows alternate between clients 0 and 1
       if [ "$c" -le 1 ]; then n=$((n + 1)); [ $((n % 2)) = "$c" ] || continue; fi
       send "$row" "user$c" || exit 1
     done) >"$tmp/batch$b-client$c.ids" 2>"$tmp/batch$b-client$c.err" &
    pids+=($!)
  done
  helper_pids+=("${pids[@]}")
  for pid in "${pids[@]}"; do
    wait "$pid" || fail "batch $b: a client could not send its jobs: $(cat "$tmp"/batch"$b"-*.err)"
  done
  while read -r row id; do job_id[$row]="$id"; done < <(cat "$tmp"/batch"$b"-*.ids)
  # Every job ends within the limit.
  local printers=("${regular[@]}" busy gone) p unfinished
  while :; do
    unfinished=""
    for p in "${printers[@]}"; do unfinished+="$(jobs_of "$p" not-completed | sed "s/^/$p:/" | tr '\n' ' ')"; done
    [ -z "$unfinished" ] && break
    [ $((SECONDS - sent_at)) -lt $batch_limit ] || fail "batch $b: jobs unfinished after $batch_limit s: $unfinished"
    sleep 0.5
  done
  for p in "${printers[@]}"; do
    while read -r id st; do
      job_state[b$b:$p:$id]="$st"
      # An abort's reason, for the check below (the next start forgets the jobs).
      [ "$st" != aborted ] || job_note[b$b:$p:$id]="$(ipp "$base/ipp/print/$p" get-job -t -d "job=$id" 2>&1 |
        grep -E 'job-state-(reasons|message)' | tr -s ' \n' ' ' || true)"
    done < <(jobs_of "$p" all)
  done
  echo "batch $b: $(grep -c . <(cat "$tmp"/batch"$b"-*.ids)) jobs sent and ended in $((SECONDS - sent_at)) s"
}

run_batch 1

# --- The hanging device: the job aborted, the printer mended ---------------------------
hang_id="${job_id[b1-hangup]}"
[ "${job_state[b1:gone:$hang_id]}" = aborted ] || fail "the job on the hanging device is ${job_state[b1:gone:$hang_id]}"
[ "$(stat -c %s "out/gone-$hang_id.bin")" = "$hangup_at" ] || fail "the hanging device did not take $hangup_at bytes"
hang_job="$(ipp "$base/ipp/print/gone" get-job -t -d "job=$hang_id")" || fail "no attributes for the aborted job"
grep -q 'job-state-message (textWithoutLanguage) = Unable to send data to the printer' <<<"$hang_job" ||
  fail "the aborted job does not say why: $hang_job"
grep -q "\[Device\] The printer hung up after $hangup_at bytes" log || fail "the hang-up is not in the log"
cat >"$tmp/tests/get-state.test" <<'T'
{ NAME "Get-Printer-Attributes"
  OPERATION Get-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR keyword requested-attributes printer-state,printer-is-accepting-jobs
  STATUS successful-ok
  EXPECT printer-state WITH-VALUE 3
  EXPECT printer-is-accepting-jobs WITH-VALUE true }
T
ipp "$base/ipp/print/gone" get-state -q || fail "the printer whose device hung up is not idle and accepting jobs"
# PAPPL 1.3 cannot change a printer's device: the printer is set up again
# on the mended device, under its name.
# (PAPPL 1.3.1 reports printer-id 0, and its own "delete" fails on it: the
# id is taken from the state file.)
cat >"$tmp/tests/delete-printer.test" <<'T'
{ NAME "Delete-Printer"
  OPERATION Delete-Printer
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri system-uri $uri
  ATTR integer printer-id $id
  STATUS successful-ok }
T
gone_id="$(sed -n 's/^<Printer .* id="\([0-9]*\)" name="gone".*/\1/p' state)"
ipp "ipp://admin:$password@localhost:$port/ipp/system" delete-printer -q -d "id=$gone_id" ||
  fail "cannot delete the printer 'gone'"
add_printer gone vortan-170 "vortansim:$tmp/out/mended"
card_settings gone "compress-data=false"

# --- Restart: printers, settings and defaults kept ------------------------------------
stop_server || fail "the server did not stop within 30 s of SIGTERM"
start_server
form_token
for p in "${regular[@]}" busy gone "${memory[@]}"; do
  [ -n "$(curl -sf "http://localhost:$port/$p/" | head -c 1)" ] || fail "printer $p is gone after the restart"
done
ipp "$base/ipp/print/p2" get-sharpening -t >/dev/null || fail "p2 lost sharpening-default 4 over the restart"
page="$(curl -sf -u "admin:$password" "http://localhost:$port/p1/cards")" || fail "no Card Settings page for p1"
grep -q 'name="two-way-communication"[^>]* checked' <<<"$page" || fail "p1 lost two-way communication over the restart"
page="$(curl -sf -u "admin:$password" "http://localhost:$port/p2/cards")"
grep -q 'name="compress-data"[^>]* checked' <<<"$page" || fail "p2 lost its compression over the restart"
grep -q 'name="two-way-communication"[^>]* checked' <<<"$page" && fail "p2 has two-way communication after the restart"

run_batch 2

# --- Every job as meant ------------------------------------------------------------
declare -A count=([completed]=0 [canceled]=0 [aborted]=0) first_of=()
identical=0 streams=0 id1=0
# The stream a row's job left: the mended printer writes to "mended".
stream_of() {  # row
  local p="${row_printer[$1]}"
  [ "$p" = gone ] && [[ "$1" == b2-* ]] && p=mended
  echo "out/$p-${job_id[$1]}.bin"
}
listing_commands() { awk '/^[0-9a-f]+ +[0-9]+ / && $4 != "GetStatus" { print $4 }' "$1"; }
for row in "${!job_id[@]}"; do
  p="${row_printer[$row]}" id="${job_id[$row]}" want="${row_outcome[$row]}"
  st="${job_state[${row%%-*}:$p:$id]:-unknown}"
  [ "$st" = "$want" ] || fail "$row (job $id on $p) is $st, $want expected ${job_note[${row%%-*}:$p:$id]:-}"
  count[$st]=$((count[$st] + 1))
  [ "$st" = completed ] || continue
  bin="$(stream_of "$row")"
  [ -s "$bin" ] || fail "$row (job $id on $p): no stream"
  "$decode" "$bin" >"$bin.list" || fail "$row (job $id on $p): the stream does not decode"
  commands="$(listing_commands "$bin.list")"
  n="${cards[${row_file[$row]}]}"
  [ "$(grep -cx OutCard <<<"$commands")" = "$n" ] ||
    fail "$row (job $id on $p): not $n card ejects: $(tr '\n' ' ' <<<"$commands")"
  tail -n 2 <<<"$commands" | tr '\n' ' ' | grep -Eq '(OutCard CardType|[A-Za-z]+ OutCard) $' ||
    fail "$row (job $id on $p): the stream does not end with the eject"
  "$decode" --without-status "$bin.nostatus" "$bin" >/dev/null
  key="$p-${row_file[$row]}"
  if [ -z "${first_of[$key]:-}" ]; then
    first_of[$key]="$bin.nostatus"
  else
    cmp -s "${first_of[$key]}" "$bin.nostatus" || fail "$row (job $id on $p): another stream than ${first_of[$key]%.nostatus} for the same document"
    identical=$((identical + 1))
  fi
  streams=$((streams + 1))
done
# One stream per job: none for a job this test did not send, none twice.
declare -A expected_bin=()
for row in "${!job_id[@]}"; do expected_bin[$(stream_of "$row")]=1; done
for bin in out/*.bin; do
  [[ "$bin" == out/m[0-9]* ]] || [ -n "${expected_bin[$bin]:-}" ] || fail "a stream for no job of this test: $bin"
done
# Job ids went on after the restart.
for p in "${regular[@]}"; do
  id1=0
  for row in "${!job_id[@]}"; do
    [ "${row_printer[$row]}" = "$p" ] && [[ "$row" == b1-* ]] && [ "${job_id[$row]}" -gt "$id1" ] && id1="${job_id[$row]}"
  done
  for row in "${!job_id[@]}"; do
    [ "${row_printer[$row]}" = "$p" ] && [[ "$row" == b2-* ]] && [ "${job_id[$row]}" -le "$id1" ] &&
      fail "job ids of $p started again after the restart (${job_id[$row]} after $id1)"
  done
done
total="${#job_id[@]}"
[ "${count[canceled]}" = $((2 * cancels)) ] && [ "${count[aborted]}" = 1 ] || fail "unexpected outcomes"

# --- Memory over 500 jobs -----------------------------------------------------------
memory_figure="left out (quick)"
if [ "$memory_jobs" -gt 0 ]; then
  rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$server_pid/status"; }
  series() {  # jobs per printer
    local pids=() m
    for m in "${memory[@]}"; do
      (for ((j = 0; j < $1; j++)); do send "$m" mem >/dev/null || exit 1; done) 2>"$tmp/memory-$m.err" &
      pids+=($!)
    done
    helper_pids+=("${pids[@]}")
    for pid in "${pids[@]}"; do wait "$pid" || fail "a memory client failed: $(cat "$tmp"/memory-*.err)"; done
    for m in "${memory[@]}"; do
      [ -z "$(jobs_of "$m" not-completed)" ] || fail "memory series: jobs of $m unfinished"
    done
    rm -f out/m[0-9]*
  }
  for m in "${memory[@]}"; do row_printer[$m]="$m" row_file[$m]=one; done
  memory_at=$SECONDS
  series $((50 / memory_printers))
  rss50="$(rss)"
  series $(((memory_jobs - 50) / memory_printers))
  rss500="$(rss)"
  done_jobs=0
  for m in "${memory[@]}"; do done_jobs=$((done_jobs + $(jobs_of "$m" completed | grep -c .))); done
  [ "$done_jobs" -ge "$memory_jobs" ] || [ "$done_jobs" -ge $((memory_printers * 100)) ] ||
    fail "memory series: $done_jobs of $memory_jobs jobs completed"
  growth=$((rss500 - rss50))
  memory_figure="resident $((rss50 / 1024)) MiB after 50 jobs, $((rss500 / 1024)) MiB after $memory_jobs (${growth} KiB more), $((SECONDS - memory_at)) s"
  [ "$growth" -le 8192 ] || fail "memory grew by $growth KiB between 50 and $memory_jobs jobs ($memory_figure)"
fi

stop_server || fail "the server did not stop within 30 s of SIGTERM"
echo "App load: $total jobs by IPP from 5 clients and a canceller in 2 batches, the server restarted between (seed $seed)"
echo "  completed ${count[completed]}: each one stream, decoded, one eject per card and ending with it;" \
  "$identical equal to an earlier job of the same document and printer"
echo "  cancelled ${count[canceled]} at random moments (queued or waiting for the printer); that printer printed again"
echo "  aborted ${count[aborted]} (as meant): the device hung up after $hangup_at bytes; the next job there printed"
echo "  unfinished 0; printers, card settings and defaults kept over the restart"
echo "  memory: $memory_figure"
echo "App load: PASS ($((SECONDS - start)) s)"
