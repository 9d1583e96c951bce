#!/usr/bin/env bash
# The printer application under hostile IPP input: a table of malformed and
# out-of-range Print-Job requests, each sent with ipptool to one server on
# 127.0.0.1 at a free port. Every row names the IPP status the request gets
# and what then becomes of the job:
#   -                 refused, no job
#   completed         printed (PAPPL substituted what it does not support)
#   aborted REASON    accepted and then ended unprinted, with job-state-reason
#                     REASON and the row's line in the job's log: PAPPL 1.3
#                     checks the card's own (vendor) attributes and the
#                     document's content only once the job runs
# After every row the application still serves: it is alive, answers
# Get-Printer-Attributes, its printer is idle again, and a normal job prints
# a card whose stream decodes.
#
#   usage: app_hostile_test.sh <build folder> <source folder> [quick]
#
# "quick" (sanitizer builds) prints the normal job after every fourth row
# and at the end only. VORTAN_KEEP_TMP=1 keeps the temporary folder.
source "$(dirname "$0")/app_lib.sh" "$1" "$2" hostile
mode="${3:-full}"
require gs "$decode"
log_level=debug
cd "$tmp"

# --- Documents ----------------------------------------------------------------
sample="$src/scripts/sample-card.ps"
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=jpeg -r150 -dFirstPage=1 -dLastPage=1 -sOutputFile=card.jpg "$sample"
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=png16m -r60 -dFirstPage=1 -dLastPage=1 -sOutputFile=card.png "$sample"
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pwgraster -r300 -dcupsColorSpace=19 -dcupsBitsPerColor=8 \
  -dDEVICEWIDTHPOINTS=157.44 -dDEVICEHEIGHTPOINTS=243.84 -dFIXEDMEDIA -dPDFFitPage \
  -sOutputFile=card.pwg "$sample" 2>/dev/null
python3 - <<'PY'
import struct
jpeg = open('card.jpg', 'rb').read()
sof = jpeg.find(b'\xff\xc0')   # baseline frame header: length, precision, height, width
def jpeg_claiming(side):
    d = bytearray(jpeg)
    struct.pack_into('>HH', d, sof + 5, side, side)
    return d
# The card's own scan data under a header that claims a huge picture.
open('huge-60000.jpg', 'wb').write(jpeg_claiming(60000))
open('huge-16384.jpg', 'wb').write(jpeg_claiming(16384))
raster = open('card.pwg', 'rb').read()
open('truncated.pwg', 'wb').write(raster[:len(raster) // 2])
# PWG header (after the 4-byte sync word): cupsWidth at 372, cupsHeight at 376, cupsBytesPerLine at 392.
header = bytearray(raster[:4 + 1796])
struct.pack_into('>II', header, 4 + 372, 60000, 60000)
struct.pack_into('>I', header, 4 + 392, 60000 * 3)
open('huge-page.pwg', 'wb').write(bytes(header) + bytes(4096))
open('not.pdf', 'wb').write(b'%PDF-1.7\n1 0 obj << /Type /Catalog >>\nthis is not a PDF\n%%EOF\n')
open('empty', 'wb').close()
open('long-value', 'w').write('ymcko' * 200)
# PNGs: the card's, cut in half, claiming a huge picture, and small ones in
# the kinds libpng expands (1-bit grey, palette, 16-bit RGBA).
import zlib
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
def png(width, height, bits, colour, rows, extra=b''):
    ihdr = struct.pack('>IIBBBBB', width, height, bits, colour, 0, 0, 0)
    data = zlib.compress(b''.join(b'\0' + r for r in rows))
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + extra + chunk(b'IDAT', data) + chunk(b'IEND', b'')
card = open('card.png', 'rb').read()
open('truncated.png', 'wb').write(card[:len(card) // 2])
ihdr = bytearray(card[16:29])
struct.pack_into('>II', ihdr, 0, 60000, 60000)
open('huge.png', 'wb').write(card[:8] + chunk(b'IHDR', bytes(ihdr)) + card[33:])
open('grey-1-bit.png', 'wb').write(png(64, 100, 1, 0, [bytes([0xf0 if y % 2 else 0x0f] * 8) for y in range(100)]))
palette = chunk(b'PLTE', bytes([255, 0, 0, 0, 0, 255])) + chunk(b'tRNS', bytes([128]))
open('palette.png', 'wb').write(png(64, 100, 8, 3, [bytes([y % 2] * 64) for y in range(100)], palette))
open('rgba-16-bit.png', 'wb').write(png(64, 100, 16, 6, [bytes([y, 0, 0, 255, 255, 0, 128, 0] * 64) for y in range(100)]))
PY
long="$(cat long-value)"

# --- The server ---------------------------------------------------------------
ipp_files="$src/tests/ipp"
start_server
add_printer card170 vortan-170 "vortansim:$tmp/out/card170"
add_printer card171 vortan-171 "vortansim:$tmp/out/card171"

# ipptool, its output in a file; it exits with 0 on a test file it cannot
# parse, so that counts as a failure too.
ipp_run() {  # output file, ipptool arguments
  local out="$1"
  shift
  ipptool "$@" >"$out" 2>&1 && ! grep -q '^ipptool: ' "$out"
}

# A Print-Job request with the row's job attributes.
request() {  # file, expected status, job attributes
  cat >"$1" <<T
{ NAME "Print-Job"
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri \$uri
  ATTR name requesting-user-name tester
  ATTR mimeMediaType document-format \$format
  GROUP job-attributes-tag
  $3
  FILE \$filename
  STATUS $2
  DISPLAY job-id }
T
}
job_id() { sed -n 's/^.*job-id (integer) = \([0-9]*\).*$/\1/p' "$1" | tail -n 1; }
job_ends() {  # printer, job id, state, reason, what
  ipp_run "ends-$2.out" -t -d job-id="$2" -d state="$3" -d reason="$4" "$base/ipp/print/$1" "$ipp_files/job-ends.test" \
    || { cat "ends-$2.out" >&2; fail "$5: job $2 did not end in state $3 with $4"; }
}
serves() {  # printer, after what
  kill -0 "$server_pid" 2>/dev/null || fail "the application stopped after $2"
  ipp_run serves.out -t -T 10 "$base/ipp/print/$1" "$ipp_files/printer-serves.test" \
    || { cat serves.out >&2; fail "$1 does not serve after $2"; }
}

normal=0
print_normal() {  # after what
  normal=$((normal + 1))
  request normal.test successful-ok "ATTR keyword ribbon-type ymcko"
  ipp_run normal.out -t -f card.jpg -d format=image/jpeg "$base/ipp/print/card170" normal.test \
    || { cat normal.out >&2; fail "a normal job was refused after $1"; }
  local id
  id="$(job_id normal.out)"
  job_ends card170 "$id" 9 job-completed-successfully "a normal job after $1"
  "$decode" "out/card170-$id.bin" >/dev/null || fail "the normal job's stream after $1 does not decode"
}

# --- The table ----------------------------------------------------------------
# name | printer | document | format | job attributes | status | job outcome | log line of the job
# Statuses: PAPPL refuses a standard attribute of the wrong type or out of
# range with client-error-attributes-or-values-not-supported, and substitutes
# an unsupported keyword or enum value (successful-ok-ignored-or-substituted-
# attributes), even with ipp-attribute-fidelity true; a request without
# document data is a client-error-bad-request.
rows=(
  "copies-as-text|card170|card.jpg|image/jpeg|ATTR text copies 2|client-error-attributes-or-values-not-supported|-|"
  "copies-huge|card170|card.jpg|image/jpeg|ATTR integer copies 2147483647|client-error-attributes-or-values-not-supported|-|"
  "copies-zero|card170|card.jpg|image/jpeg|ATTR integer copies 0|client-error-attributes-or-values-not-supported|-|"
  "copies-two-values|card170|card.jpg|image/jpeg|ATTR integer copies 1,2|client-error-attributes-or-values-not-supported|-|"
  "sides-as-integer|card170|card.jpg|image/jpeg|ATTR integer sides 2|client-error-attributes-or-values-not-supported|-|"
  "print-color-mode-as-integer|card170|card.jpg|image/jpeg|ATTR integer print-color-mode 1|client-error-attributes-or-values-not-supported|-|"
  "print-scaling-unknown|card170|card.jpg|image/jpeg|ATTR keyword print-scaling zoom|client-error-attributes-or-values-not-supported|-|"
  "sides-unknown-with-fidelity|card170|card.jpg|image/jpeg|ATTR boolean ipp-attribute-fidelity true ATTR keyword sides three-sided|successful-ok-ignored-or-substituted-attributes|completed|"
  "media-unknown|card170|card.jpg|image/jpeg|ATTR keyword media iso_a4_210x297mm|successful-ok-ignored-or-substituted-attributes|completed|"
  "orientation-out-of-range|card170|card.jpg|image/jpeg|ATTR enum orientation-requested 99|successful-ok-ignored-or-substituted-attributes|completed|"
  "media-col-size-as-integer|card170|card.jpg|image/jpeg|ATTR collection media-col { MEMBER integer media-size 5 }|successful-ok|aborted aborted-by-system|Invalid media size"
  "ribbon-type-as-integer|card170|card.jpg|image/jpeg|ATTR integer ribbon-type 4|successful-ok|aborted job-data-insufficient|Unsupported value \\W+4\\W+ for ribbon-type"
  "ribbon-type-unknown|card170|card.jpg|image/jpeg|ATTR keyword ribbon-type gold-leaf|successful-ok|aborted job-data-insufficient|Unsupported value \\W+gold-leaf\\W+ for ribbon-type"
  "ribbon-type-1000-characters|card170|card.jpg|image/jpeg|ATTR name ribbon-type $long|successful-ok|aborted job-data-insufficient|Unsupported value \\W+(ymcko){12}ymck\.\.\.\\W+ for ribbon-type"
  "halftone-two-values|card170|card.jpg|image/jpeg|ATTR keyword halftone threshold,ordered-dither|successful-ok|aborted job-data-insufficient|Unsupported value \\W+threshold,ordered-dither\\W+ for halftone"
  "brightness-above-range|card170|card.jpg|image/jpeg|ATTR integer brightness-front 101|successful-ok|aborted job-data-insufficient|Unsupported value \\W+101\\W+ for brightness-front"
  "contrast-lowest-integer|card170|card.jpg|image/jpeg|ATTR integer contrast-back -2147483648|successful-ok|aborted job-data-insufficient|Unsupported value \\W+-2147483648\\W+ for contrast-back"
  "colour-management-as-keyword|card170|card.jpg|image/jpeg|ATTR keyword colour-management maybe|successful-ok|aborted job-data-insufficient|Unsupported value \\W+maybe\\W+ for colour-management"
  "erase-area-out-of-family|card171|card.jpg|image/jpeg|ATTR keyword erase-area-front custom-back-mask|successful-ok|aborted job-data-insufficient|Unsupported value \\W+custom-back-mask\\W+ for erase-area-front"
  "jpeg-60000-pixels|card170|huge-60000.jpg|image/jpeg||successful-ok|aborted document-unprintable-error|JPEG image is too large to print"
  "jpeg-16384-pixels|card170|huge-16384.jpg|image/jpeg||successful-ok|aborted document-unprintable-error|JPEG image is too large to print"
  "raster-page-60000-pixels|card170|huge-page.pwg|image/pwg-raster||successful-ok|aborted aborted-by-system|raster page of 60000 x 60000 pixels is too large"
  "raster-labelled-jpeg|card170|card.pwg|image/jpeg||successful-ok|aborted document-format-error|Not a JPEG file"
  "png-card|card170|card.png|image/png||successful-ok|completed|"
  "png-grey-1-bit|card170|grey-1-bit.png|image/png||successful-ok|completed|"
  "png-palette-transparent|card170|palette.png|image/png||successful-ok|completed|"
  "png-rgba-16-bit|card170|rgba-16-bit.png|image/png||successful-ok|completed|"
  "png-truncated|card170|truncated.png|image/png||successful-ok|aborted document-format-error|PNG: Read Error"
  "png-60000-pixels|card170|huge.png|image/png||successful-ok|aborted document-unprintable-error|PNG image is too large to print"
  "pdf-that-is-not-one|card170|not.pdf|application/pdf||successful-ok|aborted document-format-error|Ghostscript rendered no pages"
  "empty-pdf|card170|empty|application/pdf||client-error-bad-request|-|"
  "empty-jpeg|card170|empty|image/jpeg||client-error-bad-request|-|"
  "empty-raster|card170|empty|image/pwg-raster||client-error-bad-request|-|"
)

row_no=0
for row in "${rows[@]}"; do
  IFS='|' read -r name printer doc format attrs status outcome logline <<<"$row"
  row_no=$((row_no + 1))
  request "$name.test" "$status" "$attrs"
  ipp_run "$name.out" -t -T 30 -f "$doc" -d format="$format" "$base/ipp/print/$printer" "$name.test" \
    || { cat "$name.out" >&2; fail "$name: not answered with $status"; }
  id="$(job_id "$name.out")"
  case "$outcome" in
    -) [ -z "$id" ] || fail "$name: refused but job $id was made" ;;
    completed) job_ends "$printer" "$id" 9 job-completed-successfully "$name" ;;
    aborted*)
      job_ends "$printer" "$id" 8 "${outcome#aborted }" "$name"
      grep -Eq "\[Job $id\] .*$logline" log || fail "$name: no \"$logline\" in job $id's log"
      [ ! -s "out/$printer-$id.bin" ] || fail "$name: job $id printed something" ;;
  esac
  serves "$printer" "$name"
  if [ "$mode" != quick ] || [ $((row_no % 4)) = 0 ]; then print_normal "$name"; fi
  if [ "$outcome" = - ]; then echo "$name: $status"; else echo "$name: $status, job $outcome"; fi
done

# A raster stream that ends inside its page: PAPPL reads the page from the
# request as it comes, so the answer waits for the client (here its 3-second
# time-out); the page is not printed and the job ends with the reason.
request truncated.test successful-ok ""
ipptool -T 3 -f truncated.pwg -d format=image/pwg-raster "$base/ipp/print/card170" truncated.test \
  >truncated.out 2>&1 || true
id="$(ipptool -tv "$base/ipp/print/card170" "$ipp_files/last-job.test" | sed -n 's/^.*job-id (integer) = \([0-9]*\).*$/\1/p' \
      | sort -n | tail -n 1)"
job_ends card170 "$id" 8 document-format-error "the truncated raster"
grep -Eq "\[Job $id\] .*the document ends after [0-9]+ of its 1016 rows" log || fail "no reason for the truncated raster"
[ ! -s "out/card170-$id.bin" ] || fail "the truncated raster printed a card"
serves card170 "the truncated raster"
print_normal "the truncated raster"
echo "truncated-raster: no answer before the client's time-out, job aborted document-format-error, nothing printed"

echo "${#rows[@]} hostile requests and a truncated raster answered; the application served after each, $normal normal jobs printed"
