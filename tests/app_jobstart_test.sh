#!/usr/bin/env bash
# Job threads. PAPPL 1.3 starts the thread of a pending job from several
# places (a job that arrives, the end of the one before it, Resume-Printer)
# and marks the job processing only once that thread runs: two starts close
# together each ran the job. It also took the newest pending job first. Here
# the server holds every job thread 2 s before it runs
# (VORTAN_APP_JOB_START_DELAY_MS), so that a Resume-Printer sent right after
# a job arrives certainly starts it a second time. Checked:
#   - such a job runs once: one start in the log, completed, one card in its
#     stream, and the printer idle and printing afterwards;
#   - jobs sent to a paused printer print oldest first once it resumes.
#
#   usage: app_jobstart_test.sh <build folder> <source folder>
source "$(dirname "$0")/app_lib.sh" "$1" "$2" jobstart
require gs "$decode"
log_level=debug
cd "$tmp"
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=jpeg -r60 -dFirstPage=1 -dLastPage=1 -sOutputFile=card.jpg \
  "$src/scripts/sample-card.ps"
cat >"$tmp/tests/resume.test" <<'T'
{ NAME "Resume-Printer"
  OPERATION Resume-Printer
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name admin
  STATUS successful-ok }
T
sed -e 's/Resume-Printer/Pause-Printer/g' "$tmp/tests/resume.test" >"$tmp/tests/pause.test"

VORTAN_APP_JOB_START_DELAY_MS=2000 start_server
add_printer p vortan-170 "vortansim:$tmp/out/p"
password="$(admin_password)"
admin="ipp://admin:$password@localhost:$port/ipp/print/p"

# Prints "state starts" of a job once it has ended.
job_ended() {  # job id
  local st
  for _ in $(seq 300); do
    st="$(jobs_of p all | awk -v id="$1" '$1 == id { print $2 }')"
    case "$st" in completed|canceled|aborted) break ;; esac
    sleep 0.1
  done
  echo "${st:-unknown} $(grep -c "\[Job $1\] Starting print job" log || true)"
}
printed=()

for round in 1 2; do
  id="$(print_job p tester "round$round" card.jpg image/jpeg)" || fail "round $round: the job was not taken"
  ipp "$admin" resume -q || fail "round $round: Resume-Printer refused"
  got="$(job_ended "$id")"
  [ "$got" = "completed 1" ] || fail "round $round: job $id ended as \"$got\" (state, starts), \"completed 1\" expected"
  printed+=("$id")
done
grep -q "Started twice: the second start is dropped" log || fail "no second start was seen: the test did not race"
echo "app job start: 2 jobs, each started twice and run once"

ipp "$admin" pause -q || fail "Pause-Printer refused"
ids=()
for k in 1 2 3; do ids+=("$(print_job p tester "batch$k" card.jpg image/jpeg)") || fail "batch job $k was not taken"; done
ipp "$admin" resume -q || fail "Resume-Printer refused"
for id in "${ids[@]}"; do
  got="$(job_ended "$id")"
  [ "$got" = "completed 1" ] || fail "batch job $id ended as \"$got\" (state, starts), \"completed 1\" expected"
  printed+=("$id")
done
order="$(grep -o "\[Job [0-9]*\] Starting print job" log | tail -n 3 | tr -dc '0-9 \n' | xargs)"
[ "$order" = "${ids[*]}" ] || fail "the batch printed in the order $order, sent as ${ids[*]}"
echo "app job order: 3 jobs sent to a paused printer printed in the order sent ($order)"

# Nothing left processing; each stream holds one card. (The simulated device
# writes a stream out in full when it moves on to another job or closes.)
[ -z "$(jobs_of p not-completed)" ] || fail "jobs left unfinished: $(jobs_of p not-completed | tr '\n' ' ')"
stop_server || fail "the server did not stop within 30 s of SIGTERM"
for id in "${printed[@]}"; do
  "$decode" "out/p-$id.bin" >"job$id.txt" || fail "job $id's stream does not decode"
  [ "$(card_ejects "job$id.txt")" = 1 ] ||
    fail "job $id's stream does not hold exactly one card"
done
