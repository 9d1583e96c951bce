#!/usr/bin/env bash
# The printer application's web interface in a real browser: Debian's
# chromium, headless, driven by tests/browser/web_test.js (puppeteer-core,
# pinned in tests/browser/package-lock.json, installed with npm ci into the
# build folder). One server on 127.0.0.1 at a free port with its state, spool
# and a simulated Marlo printer in a temporary folder; the browser changes the
# installed ribbon on the printer's Printing Defaults page and the panel
# compression and a black threshold on its Card Settings page, each through
# its form, checks that they are shown again and that an out-of-range value
# is refused whole. Then a job without attributes must give exactly the
# filter's stream for that ribbon and those settings, and decode to the
# ribbon's panels.
#
#   usage: browser_test.sh <build folder> <source folder>
#
# The screenshot of the Card Settings page is kept in
# <build folder>/Testing/browser/ (its path is printed).
# VORTAN_KEEP_TMP=1 keeps the temporary folder (log, stream, listing).
source "$(dirname "$0")/app_lib.sh" "$1" "$2" browser
filter="$build/rastertovortan"
require node npm chromium gs timeout "$filter" "$decode" "$build/ppd/vortan-marlo.ppd"
log_level=debug

# --- puppeteer-core, exactly as locked ---------------------------------------
modules="$build/browser"
if ! cmp -s "$src/tests/browser/package-lock.json" "$modules/package-lock.json" ||
   [ ! -f "$modules/node_modules/puppeteer-core/package.json" ]; then
  rm -rf "$modules"
  mkdir -p "$modules"
  cp "$src/tests/browser/package.json" "$src/tests/browser/package-lock.json" "$modules/"
  (cd "$modules" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error) ||
    { echo "FAIL: npm ci could not install puppeteer-core" >&2; exit 1; }
fi

out="$build/Testing/browser"
rm -rf "$out"
mkdir -p "$out"
start=$SECONDS
cd "$tmp"
start_server
add_printer card vortan-170 "vortansim:$tmp/out/card"

# --- The browser ---------------------------------------------------------------
# A server that keeps an administrator password writes it beside its state
# file; the browser then logs in with it (HTTP Basic, any user name).
[ ! -f state.password ] || export VORTAN_WEB_USER=admin VORTAN_WEB_PASSWORD="$(cat state.password)"
# The installed ribbon chosen: YMCKS (code 26), five panels per side.
ribbon=ymcks code=26 panels="Yellow Magenta Cyan Black Silver"
TMPDIR="$tmp" NODE_PATH="$modules/node_modules" timeout 120 \
  node "$src/tests/browser/web_test.js" --base "http://localhost:$port" --printer card --ribbon "$ribbon" \
  --out "$out" ${VORTAN_WEB_PICTURE:+--picture "$VORTAN_WEB_PICTURE"} ||
  fail "the browser test failed (screenshots in $out)"
id="$(sed -n 's/^<Printer .* id="\([0-9]*\)" name="card".*/\1/p' state)"
grep -qx "$id compress-data 1" state.cards && grep -qx "$id black-threshold-red-front 7" state.cards ||
  fail "the card settings saved in the browser are not in $tmp/state.cards"

# --- The next job uses them ----------------------------------------------------
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pwgraster -r300 -dcupsColorSpace=19 -dcupsBitsPerColor=8 \
  -dDEVICEWIDTHPOINTS=157.44 -dDEVICEHEIGHTPOINTS=243.84 -dFIXEDMEDIA -dPDFFitPage \
  -sOutputFile=card.pwg "$src/scripts/sample-card.ps" 2>/dev/null
PPD="$build/ppd/vortan-marlo.ppd" "$filter" 1 tester card 1 "Rbn=$code CompressData=1 BlackVaildR=7" card.pwg \
  >filter.bin 2>/dev/null || fail "the filter failed"
cat >print.test <<'T'
{ NAME "Print-Job with the printer's defaults"
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name tester
  ATTR mimeMediaType document-format image/pwg-raster
  FILE $filename
  STATUS successful-ok }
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
  DISPLAY job-id }
T
ipptool -t -f card.pwg "$base/ipp/print/card" print.test >print.out 2>&1 ||
  { cat print.out >&2; fail "the job did not complete"; }
job="$(sed -n 's/^.*job-id (integer) = \([0-9]*\).*$/\1/p' print.out | tail -n 1)"
got="out/card-$job.bin"
"$decode" "$got" >listing.txt || fail "the job's stream does not decode"
# Two cards (the sample's two pages, one-sided), each with the ribbon's panels.
seen="$(sed -n 's/.* ColorData .*name="\([A-Za-z]*\)".* rbnType=\([0-9]*\) .*/\1 \2/p' listing.txt)"
want="$(for _ in 1 2; do for p in $panels; do echo "$p $code"; done; done)"
[ "$seen" = "$want" ] || fail "the job's panels are not those of $ribbon: $(tr '\n' ' ' <<<"$seen")"
grep -q 'name="Black".* compressed=1' listing.txt || fail "the job's black panel is not compressed"
cmp -s filter.bin "$got" ||
  fail "the job's stream differs from the filter's with Rbn=$code CompressData=1 BlackVaildR=7"
echo "the next job prints on $ribbon with compressed panels: the filter's stream ($(stat -c %s "$got") bytes)"
echo "Web interface in chromium: PASS ($((SECONDS - start)) s)"
