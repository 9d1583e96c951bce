#!/usr/bin/env bash
# A batch through a real CUPS server, with cancels and a printer that goes
# away. A private cupsd (127.0.0.1 at a free port and a socket in a temporary
# folder, see cupsd_lib.sh) gets three simulated Marlo printers gathered in
# the class "office", one of which answers the first two status requests of
# every job with "not ready", two Corvo queues (the Heron protocol), and a
# third Corvo queue whose printer hangs up after the first bytes of a job.
# Four clients at once, two on the socket and two over TCP, send 31 jobs:
# one- and two-sided, one and two cards, two-way communication on and off.
# Four jobs are cancelled while the printer receives them; the job on the
# hanging printer must fail, and that queue must print the next job once the
# printer is back. Every other job must complete with exactly one stream at
# one printer that decodes, ends with the card's eject, asks for the status
# as often as its cards and printer call for, and is byte for byte the
# stream cupsfilter makes from the same file (status requests aside). At the
# end no job is left unfinished and no filter or backend is left running.
#
#   usage: cupsd_load_test.sh <build folder> <source folder>
#
# Root only (exit status 77 skips otherwise). Bounded: 32 jobs, and every
# job must have ended 300 s after the batch was sent. VORTAN_KEEP_TMP=1 keeps
# the temporary folder (logs, streams, previews).
set -euo pipefail

source "$(dirname "$0")/cupsd_lib.sh" "$1" "$2" cupsd-load

decode="$build/tools/vortan-decode"
declare -A ppd=([marlo]="$build/ppd/vortan-marlo.ppd" [corvo]="$build/ppd/vortan-fennic.ppd")
declare -A file=([sample]="$src/scripts/sample-card.ps" [badge]="$tmp/badge.ps")
for f in "${ppd[@]}" "${file[sample]}"; do
  [ -f "$f" ] || fail "$f is missing; build first"
done
batch_limit=300
busy_polls=2       # "not ready" answers per job on the busy printer
hangup_at=100000   # bytes the hanging printer takes before it goes away

# A one-page card, so that a one-sided job can be a single card.
cat >"${file[badge]}" <<'EOF'
%!PS-Adobe-3.0
%%Title: one-page badge
%%Pages: 1
%%BoundingBox: 0 0 158 244
%%DocumentMedia: Card 157.44 243.84 0 () ()
%%EndComments
%%BeginSetup
<< /PageSize [157.44 243.84] >> setpagedevice
%%EndSetup
%%Page: 1 1
0.1 0.4 0.8 setrgbcolor 0 150 157.44 93.84 rectfill
0.9 0.7 0.1 setrgbcolor 78.72 196 30 0 360 arc fill
0 setgray /Helvetica-Bold findfont 12 scalefont setfont
14 110 moveto (VISITOR) show
/Helvetica findfont 8 scalefont setfont
14 94 moveto (Load test badge) show
0 1 20 { 5 mul 20 add 30 2 30 rectfill } for
showpage
%%EOF
EOF

start=$SECONDS
cupsd_start

add_queue() {  # name family uri
  lpadmin -h "$sock" -p "$1" -E -v "$3" -P "${ppd[$2]}" 2>/dev/null ||
    fail "lpadmin could not add the queue '$1'"
}
declare -A family_of=([office]=marlo [corvo1]=corvo [corvo2]=corvo [corvo-fault]=corvo)
for member in m1 m2 m3; do
  uri="vortansim:$tmp/out/$member"
  [ "$member" = m3 ] && uri+="?busy=$busy_polls"
  add_queue "$member" marlo "$uri"
  lpadmin -h "$sock" -p "$member" -c office || fail "lpadmin could not add $member to the class"
done
cupsenable -h "$sock" office && cupsaccept -h "$sock" office || fail "the class does not accept jobs"
add_queue corvo1 corvo "vortansim:$tmp/out/corvo1"
add_queue corvo2 corvo "vortansim:$tmp/out/corvo2"
add_queue corvo-fault corvo "vortansim:$tmp/out/corvo-fault?hangup=$hangup_at"

# --- The batch ----------------------------------------------------------------
# name destination file two-sided bidi outcome. The first four are the first
# job of each client, so that each is cancelled early and its printer has
# later jobs to show it is still usable.
jobs_table=(
  "cancel-1 office sample 0 1 canceled"
  "cancel-2 office sample 0 1 canceled"
  "cancel-3 office sample 0 1 canceled"
  "cancel-corvo corvo1 sample 0 1 canceled"
  "hangup corvo-fault sample 1 1 aborted"
)
names=(badge sample)
for k in $(seq 0 20); do  # every mix of file, sides and bidi, in turn
  jobs_table+=("office-$k office ${names[k % 2]} $(((k / 2) % 2)) $(((k / 4) % 2)) completed")
done
jobs_table+=(
  "corvo-a corvo1 badge 0 0 completed"
  "corvo-b corvo1 sample 1 1 completed"
  "corvo-c corvo2 sample 0 0 completed"
  "corvo-d corvo2 badge 1 1 completed"
  "corvo-e corvo2 sample 1 0 completed"
)
clients=4

# Sends one job; prints its id.
send_job() {  # host user name dest file duplex bidi
  local opts=(-o "DualSidePrinting=$6" -o "Bidi=$7") out id
  [ "${family_of[$4]}" = corvo ] && opts+=(-o CompressData=1)
  out="$(lp -h "$1" -U "$2" -d "$4" -t "$3" "${opts[@]}" "${file[$5]}" 2>&1)" || {
    echo "lp refused $3: $out" >&2
    return 1
  }
  id="${out#request id is "$4"-}"
  id="${id%% *}"
  [[ "$id" =~ ^[0-9]+$ ]] || { echo "no job id in '$out'" >&2; return 1; }
  echo "$id"
}

# Each client sends rows c, c + clients, ...: as user c, half of them over TCP.
client() {
  local c="$1" host="$sock" i id
  [ $((c % 2)) = 1 ] && host="127.0.0.1:$port"
  for ((i = c; i < ${#jobs_table[@]}; i += clients)); do
    read -r name dest file_key duplex bidi _ <<<"${jobs_table[i]}"
    id="$(send_job "$host" "user$c" "$name" "$dest" "$file_key" "$duplex" "$bidi")" || exit 1
    echo "$i $id"
  done
}
sent_at=$SECONDS
client_pids=()
for ((c = 0; c < clients; c++)); do
  client "$c" >"$tmp/client-$c.ids" 2>"$tmp/client-$c.err" &
  client_pids+=($!)
  helper_pids+=($!)
done
for pid in "${client_pids[@]}"; do
  wait_helper "$pid" || fail "a client could not send its jobs: $(cat "$tmp"/client-*.err)"
done
sent_in=$((SECONDS - sent_at))
declare -A job_id
while read -r i id; do
  job_id[$i]="$id"
done < <(cat "$tmp"/client-*.ids)
[ "${#job_id[@]}" = "${#jobs_table[@]}" ] || fail "${#job_id[@]} of ${#jobs_table[@]} jobs were queued"

# While cupsd prints, the reference streams: the same files through
# cupsfilter, one-way, all at once (the filter mostly sleeps between cards).
declare -A ref_pid
ref_key() { echo "${family_of[$1]}-$2-$3"; }  # dest file duplex
start_ref() {
  local key="$1" fam file_key duplex opts=()
  IFS=- read -r fam file_key duplex <<<"$key"
  [ "$fam" = corvo ] && opts+=(-o CompressData=1)
  cupsfilter -c "$tmp/cupsfilter.conf" -p "${ppd[$fam]}" -m printer/vortan -e \
    -o "DualSidePrinting=$duplex" -o Bidi=0 "${opts[@]}" "${file[$file_key]}" \
    >"$tmp/ref/$key.bin" 2>"$tmp/ref/$key.log" &
  ref_pid[$key]=$!
  helper_pids+=($!)
}
for row in "${jobs_table[@]}"; do
  read -r _ dest file_key duplex _ outcome <<<"$row"
  key="$(ref_key "$dest" "$file_key" "$duplex")"
  [ -n "${ref_pid[$key]:-}" ] || start_ref "$key"
done

# --- Watching the batch: cancel the marked jobs once their printer receives
# them, until every job has ended ----------------------------------------------
cat >"$tmp/jobs.test" <<'EOF'
{
  NAME "jobs"
  OPERATION Get-Jobs
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR keyword which-jobs $which
  ATTR name requesting-user-name root
  ATTR keyword requested-attributes job-id,job-state
  STATUS successful-ok
  DISPLAY job-id
  DISPLAY job-state
}
EOF
# "id state" lines for the server's jobs.
list_jobs() {  # all | not-completed
  ipptool -c -T 10 -d "which=$1" "ipp://127.0.0.1:$port/" "$tmp/jobs.test" |
    sed -n 's/^\([0-9][0-9]*\),\([a-z-]*\)$/\1 \2/p'
}
# The streams the printers received for a job (at most one is right).
streams_of() { compgen -G "$tmp/out/*-$1.bin" || true; }

declare -A state cancel_bytes
cancel_pending=()
for i in "${!jobs_table[@]}"; do
  [ "${jobs_table[i]##* }" = canceled ] && cancel_pending+=("${job_id[$i]}")
done
# The stream files are watched five times a second, so that a job is
# cancelled soon after its first bytes reach the printer; the server is asked
# for the jobs' states once a second.
batch_end=$((sent_at + batch_limit))
for ((tick = 0; ; tick++)); do
  still=()
  for id in "${cancel_pending[@]}"; do
    bin="$(streams_of "$id")"
    if [ -n "$bin" ] && [ -s "$bin" ]; then
      cancel_bytes[$id]="$(stat -c %s "$bin")"
      cancel -h "$sock" "$id" || fail "cancel refused job $id"
    else
      still+=("$id")
    fi
  done
  cancel_pending=("${still[@]}")
  if [ $((tick % 5)) = 0 ]; then
    listing="$(list_jobs all)" || fail "Get-Jobs failed"
    while read -r id st; do state[$id]="$st"; done <<<"$listing"
    unfinished=0
    for id in "${job_id[@]}"; do
      case "${state[$id]:-}" in completed|canceled|aborted) ;; *) unfinished=$((unfinished + 1)) ;; esac
    done
    [ "$unfinished" = 0 ] && break
    [ $SECONDS -lt $batch_end ] ||
      fail "$unfinished jobs unfinished ${batch_limit} s after the batch was sent: $(tr '\n' ' ' <<<"$listing")"
  fi
  sleep 0.2
done
batch_time=$((SECONDS - sent_at))

for key in "${!ref_pid[@]}"; do
  wait_helper "${ref_pid[$key]}" ||
    fail "cupsfilter failed for $key: $(grep -E '^ERROR' "$tmp/ref/$key.log" || true)"
  [ -s "$tmp/ref/$key.bin" ] || fail "cupsfilter made no stream for $key"
done

# --- Every job as it was meant to end ------------------------------------------
# cards a file makes: two-sided jobs print one card, one-sided one per page.
cards_of() { [ "$2" = 1 ] || [ "$1" = badge ] && echo 1 || echo 2; }  # file duplex
declare -A member_jobs=()
identical=0
not_ready_waits=0
# Checks a completed job's stream; prints the member that printed it.
check_completed() {  # id name dest file duplex bidi
  local id="$1" name="$2" dest="$3" file_key="$4" duplex="$5" bidi="$6" bins got member
  local listing commands cards want status_requests log
  bins="$(streams_of "$id")"
  [ -n "$bins" ] || fail "$name (job $id): no printer received it"
  [ "$(wc -l <<<"$bins")" = 1 ] || fail "$name (job $id) reached several printers: $bins"
  got="$bins"
  member="$(basename "$got")"
  member="${member%-"$id".bin}"
  listing="$("$decode" "$got")" || fail "$name (job $id): the stream does not decode: $listing"
  # the command column, status requests aside
  commands="$(awk '/^[0-9a-f]+ +[0-9]+ / && $4 != "GetStatus" { print $4 }' <<<"$listing")"
  cards="$(cards_of "$file_key" "$duplex")"
  [ "$(grep -cx OutCard <<<"$commands" || true)" = "$cards" ] ||
    fail "$name (job $id): not $cards card ejects: $(tr '\n' ' ' <<<"$commands")"
  # the last card's eject ends the job; Corvo then closes the card type
  tail -n 2 <<<"$commands" | tr '\n' ' ' | grep -Eq '(OutCard CardType|[A-Za-z]+ OutCard) $' ||
    fail "$name (job $id): the stream does not end with the eject: $(tr '\n' ' ' <<<"$commands")"
  status_requests="$(grep -c ' GetStatus' <<<"$listing" || true)"
  want=0
  if [ "$bidi" = 1 ]; then
    # before the first card, each "not ready" answer and after every card
    want=$((1 + cards))
    [[ "$got" == */m3-* ]] && want=$((want + busy_polls))
  fi
  [ "$status_requests" = "$want" ] ||
    fail "$name (job $id): $status_requests status requests, $want expected"
  "$decode" --without-status "$tmp/$id.bin" "$got" >/dev/null
  local ref="$tmp/ref/$(ref_key "$dest" "$file_key" "$duplex").bin"
  cmp -s "$tmp/$id.bin" "$ref" ||
    fail "$name (job $id): $member received another stream than cupsfilter makes ($(cmp "$tmp/$id.bin" "$ref" 2>&1 || true))"
  log="$(grep "\[Job $id\]" "$tmp/log/error_log" || true)"
  if [ "$bidi" = 1 ] && [ "$member" = m3 ]; then
    grep -q 'Printer not ready (main status 0x4d000101' <<<"$log" ||
      fail "$name (job $id): the wait for the busy printer was not reported"
  fi
  grep -qx "$dest $id total $cards" "$tmp/log/page_log" ||
    fail "$name (job $id): the page log does not count $cards cards"
  echo "$member"
}

declare -A count=([completed]=0 [canceled]=0 [aborted]=0)
for i in "${!jobs_table[@]}"; do
  read -r name dest file_key duplex bidi outcome <<<"${jobs_table[i]}"
  id="${job_id[$i]}"
  st="${state[$id]}"
  [ "$st" = "$outcome" ] || fail "$name (job $id) is $st, $outcome expected"
  count[$st]=$((count[$st] + 1))
  case "$outcome" in
    completed)
      member="$(check_completed "$id" "$name" "$dest" "$file_key" "$duplex" "$bidi")" || exit 1
      member_jobs[$member]=$((${member_jobs[$member]:-0} + 1))
      identical=$((identical + 1))
      [ "$member" = m3 ] && [ "$bidi" = 1 ] && not_ready_waits=$((not_ready_waits + 1))
      ;;
    canceled)
      [ -n "${cancel_bytes[$id]:-}" ] || fail "$name (job $id) was cancelled before it printed"
      ;;
    aborted)
      got="$(streams_of "$id")"
      [ "$got" = "$tmp/out/corvo-fault-$id.bin" ] && [ "$(stat -c %s "$got")" = "$hangup_at" ] ||
        fail "$name (job $id): the hanging printer did not take exactly $hangup_at bytes: $got"
      ref="$tmp/ref/$(ref_key "$dest" "$file_key" "$duplex").bin"
      [ "$(stat -c %s "$ref")" -gt "$hangup_at" ] || fail "$name: the job is too short to hang up in"
      grep "\[Job $id\]" "$tmp/log/error_log" | grep -q "The printer hung up after $hangup_at bytes" ||
        fail "$name (job $id): the hang-up was not reported"
      ;;
  esac
done
for member in m1 m2 m3; do
  [ -n "${member_jobs[$member]:-}" ] || fail "the class gave no job to $member"
done
[ "$not_ready_waits" -gt 0 ] || fail "no two-way job met the busy printer m3"

# A cancelled job leaves its printer usable: a later job printed there.
cancel_figures=()
for id in "${!cancel_bytes[@]}"; do
  member="$(basename "$(streams_of "$id")")"
  member="${member%-"$id".bin}"
  later=0
  for other in "$tmp/out/$member"-*.bin; do
    other_id="${other##*-}"
    other_id="${other_id%.bin}"
    [ "$other_id" -gt "$id" ] && [ "${state[$other_id]}" = completed ] && later=1
  done
  [ "$later" = 1 ] || fail "after job $id was cancelled, $member printed nothing more"
  cancel_figures+=("$id on $member after ${cancel_bytes[$id]} bytes")
done

# --- Nothing left behind ----------------------------------------------------------
# Every filter and backend of the server and of cupsfilter has our ServerBin
# in its environment; give the last ones a moment to be reaped.
left=""
for _ in $(seq 20); do
  left=""
  for env in /proc/[0-9]*/environ; do
    grep -qzF "CUPS_SERVERBIN=$serverbin" "$env" 2>/dev/null || continue
    pid="${env#/proc/}"
    left+=" ${pid%/environ}:$(cat "/proc/${pid%/environ}/comm" 2>/dev/null || true)"
  done
  [ -z "$left" ] && break
  sleep 0.5
done
[ -z "$left" ] || fail "processes of finished jobs still run:$left"
stuck="$(list_jobs not-completed)" || fail "Get-Jobs failed"
[ -z "$stuck" ] || fail "jobs not finished: $(tr '\n' ' ' <<<"$stuck")"
printers="$(lpstat -h "$sock" -p)"
[ "$(grep -c '^printer .* is idle\.  enabled' <<<"$printers")" = 7 ] ||
  fail "not every queue is idle and enabled: $printers"

# --- The hanging printer is back: its queue prints the next job --------------------
lpadmin -h "$sock" -p corvo-fault -v "vortansim:$tmp/out/corvo-fault" ||
  fail "lpadmin could not repair corvo-fault"
after_id="$(send_job "$sock" user0 after-hangup corvo-fault sample 1 1)" || fail "lp refused the job after the hang-up"
after_end=$((SECONDS + 60))
while st="$(list_jobs all | sed -n "s/^$after_id //p")"; [ "$st" != completed ]; do
  case "$st" in canceled|aborted) fail "the job after the hang-up (job $after_id) is $st" ;; esac
  [ $SECONDS -lt $after_end ] || fail "the job after the hang-up (job $after_id) is $st after 60 s"
  sleep 0.5
done
check_completed "$after_id" after-hangup corvo-fault sample 1 1 >/dev/null || exit 1
count[completed]=$((count[completed] + 1))
identical=$((identical + 1))

cupsd_stop
total=$((${#jobs_table[@]} + 1))
echo "CUPS load: $total jobs from $clients clients (batch queued in ${sent_in} s, all ended ${batch_time} s later)"
echo "  completed ${count[completed]}: class office m1 ${member_jobs[m1]}, m2 ${member_jobs[m2]}," \
  "m3 ${member_jobs[m3]} (${not_ready_waits} waited for 'not ready'), Corvo queues" \
  "$((count[completed] - member_jobs[m1] - member_jobs[m2] - member_jobs[m3]))"
echo "  identical to cupsfilter: ${identical} of ${count[completed]}; each one stream, decoded, ending with the eject"
echo "  cancelled while printing ${count[canceled]}: $(IFS=,; echo "${cancel_figures[*]}" | sed 's/,/, /g');" \
  "each printer printed again"
echo "  failed ${count[aborted]} (as meant): the printer hung up after ${hangup_at} bytes; the next job on its queue printed"
echo "  jobs unfinished 0, filter or backend processes left 0"
echo "CUPS load and faults: PASS ($((SECONDS - start)) s)"
