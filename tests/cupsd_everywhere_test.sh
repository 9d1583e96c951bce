#!/usr/bin/env bash
# CUPS printing to the printer application through IPP Everywhere, as most
# desktops reach it. The application runs on 127.0.0.1 at a free port with
# a Marlo printer on the simulated device; a private cupsd (cupsd_lib.sh)
# gets the queue "card" made with `lpadmin -m everywhere` from the
# application's printer URI, and the sample card goes through it two-sided.
# The stream the device receives is compared with the one the filter path
# makes from the same PostScript (cupsfilter: Ghostscript to CUPS raster,
# rastertovortan with the Marlo PPD): the same commands with the same
# fields, and panels close pixel for pixel (the two paths rasterise
# separately).
#
#   usage: cupsd_everywhere_test.sh <build folder> <source folder>
#
# Root only (exit status 77 skips otherwise). VORTAN_KEEP_TMP=1 keeps the
# temporary folder (logs, streams, panels).
set -euo pipefail

source "$(dirname "$0")/cupsd_lib.sh" "$1" "$2" everywhere

# The application's server in a folder of this test's own, on another port.
source "$(dirname "$0")/app_lib.sh" --within "$tmp/app" "$1" "$2"
log_level=debug
ppd="$build/ppd/vortan-marlo.ppd"
sample="$src/scripts/sample-card.ps"
for f in "$ppd" "$sample"; do
  [ -f "$f" ] || fail "$f is missing; build first"
done

start=$SECONDS
start_server
add_printer card vortan-170 "vortansim:$tmp/out/app"

# --- The CUPS queue, made from what the printer says about itself --------------
cupsd_start
uri="$app_base/ipp/print/card"
lpadmin -h "$sock" -p card -E -m everywhere -v "$uri" 2>"$tmp/lpadmin.err" ||
  app_fail "lpadmin -m everywhere could not add the queue: $(cat "$tmp/lpadmin.err")"
# cupsd asks the printer and writes the queue's PPD in the background.
for _ in $(seq 300); do
  [ -s "$tmp/etc/ppd/card.ppd" ] && grep -q '^\*cupsFilter2:' "$tmp/etc/ppd/card.ppd" && break
  sleep 0.1
done
grep -q '^\*cupsFilter2:' "$tmp/etc/ppd/card.ppd" 2>/dev/null || fail "CUPS made no PPD for the queue"

out="$(lp -h "$sock" -d card -t everywhere -o sides=two-sided-long-edge "$sample")" || fail "lp refused the job"
id="${out#request id is card-}"
id="${id%% *}"
[[ "$id" =~ ^[0-9]+$ ]] || fail "no job id in '$out'"

# The filter path meanwhile: the same PostScript, two-sided.
cupsfilter -c "$tmp/cupsfilter.conf" -p "$ppd" -m printer/vortan -e -o DualSidePrinting=1 "$sample" \
  >"$tmp/ref/filter.bin" 2>"$tmp/ref/filter.log" ||
  fail "cupsfilter failed: $(grep -E '^ERROR' "$tmp/ref/filter.log" || true)"

cat >"$tmp/job-state.test" <<'EOF'
{ NAME "job state"
  OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id $job_id
  ATTR name requesting-user-name root
  ATTR keyword requested-attributes job-state
  STATUS successful-ok
  DISPLAY job-state }
EOF
state=""
deadline=$((SECONDS + 90))
while [ $SECONDS -lt $deadline ]; do
  state="$(ipptool -c -T 10 -d "job_id=$id" "ipp://127.0.0.1:$port/printers/card" "$tmp/job-state.test" |
           sed -n '/^job-state$/{n;p}' || true)"
  case "$state" in completed|aborted|canceled) break ;; esac
  sleep 0.5
done
[ "$state" = completed ] || app_fail "the CUPS job card-$id is ${state:-unknown}"

# The application's job for it: one stream at the simulated device.
got=("$tmp"/out/app-*.bin)
[ ${#got[@]} = 1 ] && [ -s "${got[0]}" ] || app_fail "the simulated device received ${#got[@]} streams"
format="$(sed -n 's/.*\[Job 1\] Created job file .*, format "\([^"]*\)".*/\1/p' "$tmp/app/log" | head -n 1)"
echo "CUPS sent the job to the application${format:+ as $format}"

# Measured: at most 0.4 mean difference and 0.2 % of pixels far apart (on the
# black panels' edges); a card laid out on another page size is far beyond.
python3 "$src/tests/stream_compare.py" "$decode" "$tmp/ref/filter.bin" "${got[0]}" "$tmp/compare" \
    --max-mean 1.5 --max-far 0.005 ||
  app_fail "the stream through the everywhere queue is not the filter path's (panels in $tmp/compare)"
cupsd_stop
echo "CUPS everywhere queue to the application: PASS ($((SECONDS - start)) s)"
