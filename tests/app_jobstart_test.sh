#!/usr/bin/env bash
# A job's thread started twice. PAPPL 1.3 starts the thread of a pending job
# from several places (a job that arrives, the end of the one before it,
# Resume-Printer) and marks the job processing only once that thread runs:
# two starts close together each ran the job. Here the server holds every
# job thread 2 s before it runs (VORTAN_APP_JOB_START_DELAY_MS), so that a
# Resume-Printer sent right after a job arrives certainly starts it a second
# time. The job must run once: one start in the log, completed, one card in
# its stream, and the printer idle and printing afterwards.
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

VORTAN_APP_JOB_START_DELAY_MS=2000 start_server
add_printer p vortan-170 "vortansim:$tmp/out/p"
password="$(admin_password)"

# Prints "state starts cards" of a job once it has ended.
job_ended() {  # job id
  local st
  for _ in $(seq 300); do
    st="$(jobs_of p all | awk -v id="$1" '$1 == id { print $2 }')"
    case "$st" in completed|canceled|aborted) break ;; esac
    sleep 0.1
  done
  local starts cards=0
  starts="$(grep -c "\[Job $1\] Starting print job" log || true)"
  if [ -f "out/p-$1.bin" ] && "$decode" "out/p-$1.bin" >"job$1.txt"; then
    cards="$(awk '/^[0-9a-f]+ +[0-9]+ / && $4 == "OutCard"' "job$1.txt" | grep -c . || true)"
  fi
  echo "${st:-unknown} $starts $cards"
}

for round in 1 2; do
  id="$(print_job p tester "round$round" card.jpg image/jpeg)" || fail "round $round: the job was not taken"
  ipp "ipp://admin:$password@localhost:$port/ipp/print/p" resume -q || fail "round $round: Resume-Printer refused"
  got="$(job_ended "$id")"
  [ "$got" = "completed 1 1" ] ||
    fail "round $round: job $id ended as \"$got\" (state, starts, cards), \"completed 1 1\" expected"
done
# Every job ran to its end: nothing left processing.
[ -z "$(jobs_of p not-completed)" ] || fail "jobs left unfinished: $(jobs_of p not-completed | tr '\n' ' ')"
grep -q "Started twice: the second start is dropped" log || fail "no second start was seen: the test did not race"
echo "app job start: 2 jobs, each started twice and run once"
