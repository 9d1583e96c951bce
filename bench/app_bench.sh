#!/usr/bin/env bash
# The printer application's path in the end-to-end benchmark: CPU per card
# from an IPP job to the device's stream, next to the filter's per-card cost
# for the same page. bench/run.sh calls it; it can also run on its own once
# run.sh has built build-bench/ and written the profiles.
#
#   usage: bench/app_bench.sh BUILD WORK MAGICK [JOBS] [REPEAT]
#
# BUILD is the benchmark's build (its configuration root holds the profiles),
# WORK a folder for this run (emptied first), MAGICK the ImageMagick command
# (it makes the JPEG and decodes it again). Case a's page (Marlo, defaults) is
# sent as PWG raster and as a JPEG of the card's size to one server on
# 127.0.0.1 whose printer is the simulated printer with "stream-only=1", so
# that the simulator's listing and pictures stay out of the figure.
#
# The server's CPU (user + system, from /proc/PID/stat, all its threads) is
# read before and after the first job after the server starts, then after
# JOBS more jobs sent in one go (steady, per card). The filter runs the same
# pages (the JPEG's as its decoded pixels) as a one-card job and as a
# JOBS-card job. Medians of REPEAT server starts and filter runs, interleaved.
# Both transform cache folders are filled by one job first, as on a printer
# that has printed before; those jobs also show that the application prints
# the filter's bytes for each page. Exit status 3 when the application costs
# more per card than the filter.
set -euo pipefail

build="$(cd "$1" && pwd)"
work="$2"
magick="$3"
jobs="${4:-10}"
repeat="${5:-3}"
filter="$build/rastertovortan"
fix="$build/bench/vortan-benchfix"
cputime="$build/bench/vortan-cputime"
ppd="$build/ppd/vortan-marlo.ppd"
media="custom_vortan-card_55.55x86.03mm"

rm -rf "$work"
# The server (started below) has its state, spool, log and socket in the work folder.
source "$(dirname "$0")/../tests/app_lib.sh" --dir "$work" "$build" "$(dirname "$0")/.."
log_level=""  # the server's default log level
require "$filter" "$fix" "$cputime" "$ppd"
work="$app_dir"
mkdir -p "$work/out" "$work/times" "$work/filter-cache"
cd "$work"

# ---- documents --------------------------------------------------------------------
# The page as PWG raster, and as a JPEG; the JPEG's pixels as PWG raster too,
# for the filter (the application decodes a JPEG to exactly those pixels).
"$fix" pwg pwg.1.pwg "$media" 300 1 card.ppm
"$fix" pwg pwg.n.pwg "$media" 300 "$jobs"
"$magick" card.ppm -density 300 -units PixelsPerInch -quality 92 card.jpg
"$magick" card.jpg -depth 8 card-jpg.ppm
"$fix" pwg jpg.1.pwg "$media" 300 1 --from card-jpg.ppm
"$fix" pwg jpg.n.pwg "$media" 300 "$jobs" --from card-jpg.ppm
cp pwg.1.pwg card.pwg

# ---- the filter on the same pages -----------------------------------------------------
filter_run() {  # result file, raster, output
  CUPS_CACHEDIR="$work/filter-cache" PPD="$ppd" "$cputime" "$1" "$filter" 1 bench bench 1 "" "$2" \
    >"$3" 2>/dev/null
  local code
  read -r _ _ _ code <"$1"
  [ "$code" -eq 0 ] || { echo "app_bench: the filter failed (exit $code)" >&2; exit 1; }
}
for doc in pwg jpg; do filter_run "times/filter.$doc.warm" "$doc.1.pwg" "filter-$doc.out"; done

# ---- the application ----------------------------------------------------------------
# print_test FILE COUNT: COUNT Print-Job requests, then a wait until the last
# of them has completed (the printer takes one job at a time, in order).
print_test() {
  : >"$1"
  local i
  for i in $(seq 1 "$2"); do
    cat >>"$1" <<'T'
{ NAME "Print-Job"
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name bench
  ATTR mimeMediaType document-format $filetype
  FILE $filename
  STATUS successful-ok }
T
  done
  cat >>"$1" <<'T'
{ NAME "Wait for the last job"
  OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id $job-id
  STATUS successful-ok
  EXPECT job-state WITH-VALUE >6 REPEAT-NO-MATCH REPEAT-LIMIT 900
  EXPECT job-state WITH-VALUE 9 }
T
}
print_test one.test 1
print_test batch.test "$jobs"

# User + system CPU of the server so far, in ms (clock ticks of 10 ms).
server_cpu() {
  awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%d\n", ($12 + $13) * 1000 / hz }' \
    "/proc/$server_pid/stat"
}
# submit TEST DOCUMENT FORMAT: runs the requests; prints the server CPU they took.
submit() {
  local before after
  before="$(server_cpu)"
  ipptool -t -f "$2" -d filetype="$3" "$base/ipp/print/card" "$1" >"$work/ipptool.out" 2>&1 || {
    tail -n 20 "$work/ipptool.out" >&2
    grep -v '^D ' "$work/log" | tail -n 20 >&2
    echo "app_bench: a job did not complete" >&2
    exit 1
  }
  after="$(server_cpu)"
  echo $((after - before))
}

format_of() { if [ "$1" = jpg ]; then echo image/jpeg; else echo image/pwg-raster; fi; }
start_server
add_printer card vortan-170 "vortansim:$work/out/card?stream-only=1" >/dev/null
# One job of each fills the transform cache folder, and shows that the
# application prints exactly what the filter prints for the same page.
for doc in pwg jpg; do
  submit one.test "card.$doc" "$(format_of $doc)" >/dev/null
  cmp -s "filter-$doc.out" "$(ls -t out/card-*.bin | head -n 1)" ||
    { echo "app_bench: the application's stream for card.$doc differs from the filter's" >&2; exit 1; }
done
stop_server

for r in $(seq 1 "$repeat"); do
  for doc in pwg jpg; do
    filter_run "times/filter.$doc.1.$r" "$doc.1.pwg" filter.out
    filter_run "times/filter.$doc.n.$r" "$doc.n.pwg" filter.out
    start_server
    submit one.test "card.$doc" "$(format_of $doc)" >"times/app.$doc.1.$r"
    submit batch.test "card.$doc" "$(format_of $doc)" >"times/app.$doc.n.$r"
    stop_server
    rm -f out/*.bin
  done
done

# ---- report -------------------------------------------------------------------------
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.1f\n", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
filter_ms() { for f in "$@"; do read -r u s _ _ <"$f"; echo $(( (u + s) / 1000 )); done | median; }
status=0
echo
echo "Printer application: case a's page (656 x 1016, 300 dpi) in one-card IPP jobs to the simulated printer"
printf '%-30s %14s %14s %14s %14s %7s  %s\n' document "filter 1-card" "filter ms/card" "app first job" \
  "app ms/card" ratio "goal (app <= filter per card)"
for doc in pwg jpg; do
  f1="$(filter_ms times/filter.$doc.1.*)"
  fcard="$(awk -v t="$(filter_ms times/filter.$doc.n.*)" -v n="$jobs" 'BEGIN { printf "%.1f", t / n }')"
  first="$(cat times/app.$doc.1.* | median)"
  steady="$(awk -v t="$(cat times/app.$doc.n.* | median)" -v n="$jobs" 'BEGIN { printf "%.1f", t / n }')"
  ratio="$(awk -v a="$steady" -v b="$fcard" 'BEGIN { printf "%.2f", a / b }')"
  verdict="$(awk -v r="$ratio" 'BEGIN { print (r <= 1.0 ? "ok" : "MISSED") }')"
  [ "$verdict" = ok ] || status=3
  label="PWG raster"
  [ "$doc" = jpg ] && label="JPEG of the card's size"
  printf '%-30s %14s %14s %14s %14s %7s  %s\n' "$label" "$f1" "$fcard" "$first" "$steady" "$ratio" "$verdict"
done
echo "first job: server CPU of the first job after the server starts, against the filter's whole one-card"
echo "job; ms/card: $jobs one-card jobs sent at once after it, against a $jobs-card filter job. Medians of $repeat"
echo "server starts and filter runs."
echo "Server CPU is read in clock ticks (10 ms); the IPP requests and the waiting client's polls are included."
exit "$status"
