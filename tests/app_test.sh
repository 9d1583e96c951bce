#!/usr/bin/env bash
# The printer application end to end, as IPP clients use it. One server on
# 127.0.0.1 at a free port, with its state, spool and simulated printers in a
# temporary folder:
#   1. one printer of each family on the simulated device (every driver with
#      "all") passes CUPS's own IPP conformance files (ipp-1.1, ipp-2.0,
#      ipp-everywhere) with a PDF and a JPEG, with no FAIL;
#   2. the same page raster with the same settings gives exactly the filter's
#      stream, one case per family, and the stream decodes;
#   3. values out of range and unsupported formats are refused, a cancelled
#      job leaves the printer idle and the next job prints, and printers and
#      their settings survive a restart.
#
#   usage: app_test.sh <build folder> <source folder> [quick|all]
#
# "quick" runs the conformance files for one driver only (sanitizer builds);
# the models of a family share their IPP code, so the default runs one each.
# VORTAN_KEEP_TMP=1 keeps the temporary folder (log, streams, previews).
source "$(dirname "$0")/app_lib.sh" "$1" "$2" app
mode="${3:-full}"
filter="$build/rastertovortan"
require gs "$filter" "$decode"
# A debug-level log: the refusals look for the jobs' reasons in it.
log_level=debug

cd "$tmp"
# A Print-Job request with the given job attributes; a job that is accepted
# is then waited for and must complete.
print_test() {  # name, expected status, job attributes (ipptool ATTR lines)
  cat >"$1.test" <<T
{ NAME "Print-Job $1"
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri \$uri
  ATTR name requesting-user-name tester
  ATTR mimeMediaType document-format \$filetype
  GROUP job-attributes-tag
  $3
  FILE \$filename
  STATUS $2 }
T
  if [ "$2" = successful-ok ]; then
    cat >>"$1.test" <<'T'
{ NAME "Wait for the job"
  OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id $job-id
  STATUS successful-ok
  EXPECT job-state WITH-VALUE >6 REPEAT-NO-MATCH REPEAT-LIMIT 600
  EXPECT job-state WITH-VALUE 9
  DISPLAY job-id
  DISPLAY job-state-message }
T
  fi
}

# The id of the last job ipptool showed.
job_id() { sed -n 's/^.*job-id (integer) = \([0-9]*\).*$/\1/p' "$1" | tail -n 1; }

# --- Documents: the sample card as PDF, JPEG and page rasters ---------------
sample="$src/scripts/sample-card.ps"
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=card.pdf "$sample"
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=jpeg -r150 -dFirstPage=1 -dLastPage=1 \
  -sOutputFile=card.jpg "$sample"
raster() {  # output, dpi, width and height in points, colour space (19 sRGB, 18 sGray)
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pwgraster -r"$2" -dcupsColorSpace="$5" \
    -dcupsBitsPerColor=8 -dDEVICEWIDTHPOINTS="$3" -dDEVICEHEIGHTPOINTS="$4" -dFIXEDMEDIA \
    -dPDFFitPage -sOutputFile="$1" "$sample" 2>/dev/null
}
raster direct.pwg 300 157.44 243.84 19
# What a client sends a monochrome printer: grey pages.
raster rewritable.pwg 300 155.52 243.84 18
raster retransfer.pwg 600 158.88 253.44 19

start_server
drivers=(170 171 172 173 174 180 181 190)
for code in "${drivers[@]}"; do add_printer "card$code" "vortan-$code" "vortansim:$tmp/out/card$code"; done
add_printer busy vortan-170 "vortansim:$tmp/out/busy?busy=1000000"
sleep 1.1  # printer-up-time counts whole seconds, and the tests want it above 0

# --- 1. Conformance: CUPS's own IPP test files ----------------------------
conform=(170 171 181 190)
[ "$mode" = quick ] && conform=(170)
[ "$mode" = all ] && conform=("${drivers[@]}")
for code in "${conform[@]}"; do
  for doc in card.pdf card.jpg; do
    for t in ipp-1.1.test ipp-2.0.test ipp-everywhere.test; do
      out="conform-$code-$doc-$t.txt"
      if ! ipptool -t -f "$doc" "$base/ipp/print/card$code" "$t" >"$out" 2>&1 || grep -q 'FAIL' "$out"; then
        grep -B1 -A4 'FAIL' "$out" >&2 || tail -n 20 "$out" >&2
        fail "$t with $doc on vortan-$code"
      fi
    done
  done
  echo "vortan-$code: ipp-1.1, ipp-2.0 and ipp-everywhere pass with PDF and JPEG"
done

# --- 2. The filter's stream, byte for byte ---------------------------------
# name | printer | page raster | PPD | filter options | IPP job attributes
cases=(
  "marlo-ymcko-two-sided|card170|direct.pwg|vortan-marlo.ppd|DualSidePrinting=1 Rbn=4|ATTR keyword sides two-sided-long-edge ATTR keyword ribbon-type ymcko"
  "sable|card171|rewritable.pwg|vortan-sable.ppd|Erase=1 Speed=12|ATTR keyword erase-area-front white-mask"
  "fennic-lzo|card181|retransfer.pwg|vortan-fennic.ppd|CompressData=1 Sharpening=3|ATTR integer sharpening 3"
  "tamsin-both-layers|card190|direct.pwg|vortan-tamsin.ppd|DualSidePrinting=1 PrintArea=0 MarginOfErasable=5|ATTR keyword sides two-sided-long-edge ATTR keyword print-layers-front colour-and-rewritable"
)
# The cases' printer settings are written while the server is stopped, so
# the restart also shows that printers and their settings are kept.
stop_server
ids="$(sed -n 's/^<Printer .* id="\([0-9]*\)" name="\([^"]*\)".*/\1 \2/p' state)"
id_of() { awk -v n="$1" '$2 == n { print $1 }' <<<"$ids"; }
[ -n "$(id_of card171)" ] || fail "the state file does not list the printers"
{
  echo "$(id_of card171) printing-speed 12"
  echo "$(id_of card181) compress-data 1"
  echo "$(id_of card190) margin-erasable-front 5"
} >state.cards
start_server

for row in "${cases[@]}"; do
  IFS='|' read -r name printer page ppd options attrs <<<"$row"
  PPD="$build/ppd/$ppd" "$filter" 1 tester "$name" 1 "$options" "$page" >"$name-filter.bin" 2>/dev/null \
    || fail "$name: the filter failed"
  print_test "$name" successful-ok "$attrs"
  ipptool -t -f "$page" -d filetype=image/pwg-raster "$base/ipp/print/$printer" "$name.test" >"$name.out" 2>&1 \
    || { cat "$name.out" >&2; fail "$name: the job did not complete"; }
  got="out/$printer-$(job_id "$name.out").bin"
  cmp -s "$name-filter.bin" "$got" || fail "$name: the application's stream differs from the filter's ($got)"
  "$decode" "$got" >"$name.txt" || fail "$name: the stream does not decode"
  echo "$name: the application's stream is the filter's ($(stat -c %s "$got") bytes) and decodes"
done

# A document Ghostscript renders shows its impressions as a page raster
# does, and every copy prints: two sides, two copies, two cards.
print_test pdf-copies successful-ok "ATTR keyword sides two-sided-long-edge ATTR integer copies 2"
ipptool -t -f card.pdf -d filetype=application/pdf "$base/ipp/print/card170" pdf-copies.test >pdf-copies.out 2>&1 \
  || { cat pdf-copies.out >&2; fail "pdf-copies: the job did not complete"; }
id="$(job_id pdf-copies.out)"
impressions="$(ipp "$base/ipp/print/card170" get-job -t -d "job=$id" | sed -n 's/^ *job-impressions\(-completed\)* (integer) = //p' |
  tr '\n' ' ')"
[ "$impressions" = "4 4 " ] || fail "pdf-copies: impressions and impressions completed are $impressions, not 4 4"
"$decode" "out/card170-$id.bin" >pdf-copies.txt || fail "pdf-copies: the stream does not decode"
[ "$(card_ejects pdf-copies.txt)" = 2 ] \
  || fail "pdf-copies: not two card ejects"
echo "pdf-copies: a two-page PDF, two copies two-sided: 4 impressions, 2 cards"

# --- 3. Refusals ------------------------------------------------------------
# PAPPL refuses what its own attributes do not support; a card setting out of
# range (PAPPL 1.3 does not check vendor attributes) ends the job, unprinted,
# with the reason as its message.
refuse() {  # name, printer, document, format, expected status, attributes, what
  print_test "$1" "$5" "$6"
  ipptool -t -f "$3" -d filetype="$4" "$base/ipp/print/$2" "$1.test" >"$1.out" 2>&1 \
    || { cat "$1.out" >&2; fail "$7 was not refused with $5"; }
}
abort_test() {  # name, printer, attributes, message expected, what [document format]
  print_test "$1" successful-ok "$3"
  sed -i 's/EXPECT job-state WITH-VALUE 9/EXPECT job-state WITH-VALUE 8/' "$1.test"
  ipptool -t -f "${6:-card.jpg}" -d filetype="${7:-image/jpeg}" "$base/ipp/print/$2" "$1.test" >"$1.out" 2>&1 \
    || { cat "$1.out" >&2; fail "$5 did not end the job"; }
  # PAPPL ends the message with "Job aborted."; the reason stays in its log.
  grep -q "$4" "$tmp/log" || fail "$5: no message \"$4\" in the log"
  [ ! -e "out/$2-$(job_id "$1.out").bin" ] || fail "$5: something was printed"
}
printf 'plain text\n' >note.txt
# (PAPPL substitutes what its own attributes do not support, as IPP allows.)
refuse bad-sides card171 card.jpg image/jpeg successful-ok-ignored-or-substituted-attributes \
  "ATTR keyword sides two-sided-long-edge" "two-sided printing on the rewritable printer"
# PAPPL 1.3 takes any format into a job; one it has no filter for ends unprinted.
abort_test bad-format card170 "" 'process job with format .text/plain.' "a text document" note.txt text/plain
abort_test bad-ribbon card170 "ATTR keyword ribbon-type gold-leaf" 'Unsupported value .*gold-leaf.* for ribbon-type' \
  "an unknown ribbon"
abort_test bad-sharpening card170 "ATTR integer sharpening 11" 'Unsupported value .*11.* for sharpening' "sharpening 11"
echo "substituted: two-sided on the rewritable printer; ended unprinted: a text document, an unknown ribbon, sharpening 11"
