#!/usr/bin/env bash
# End-to-end benchmark: runs the real filter binary on generated jobs and
# reports, per case, CPU time (user + system) per card and peak resident
# memory; for the resampling and 600-dpi cases also one ImageMagick command
# doing the same image steps on the same page, and the ratio.
#
#   bash bench/run.sh                      the report
#   bash bench/run.sh --repeat 7           more runs per case (median and best shown)
#   bash bench/run.sh --cards 5            cards per multi-card job (default 3)
#   bash bench/run.sh --save-ref DIR       also keep every case's output stream in DIR
#   bash bench/run.sh --check-ref DIR      compare every output stream with DIR
#   bash bench/run.sh --micro              also run the Google Benchmark target
#   bash bench/run.sh --long 0             skip the long job (default: 200 cards of case a)
#   bash bench/run.sh --app-jobs 0         skip the printer application (default: batches of 10 jobs)
#
# The filter reads its profiles from the configuration root compiled into it,
# so the benchmark has its own build (build-bench/) whose root is a folder of
# that build; every model's folder there gets "sRGB.icc" and a colour-table
# printer profile "cms.icc" made with Little CMS, so every case runs the ICC
# transform. CPU time excludes the filter's pauses (sleeping costs no CPU).
#
# Every case is measured as a whole one-card job (process start to exit) and
# per card inside a multi-card job. The filter gets a cache folder as CUPS
# gives one (CUPS_CACHEDIR), filled by one untimed run per case first, as it
# is on a printer that has printed before. The long job (case a) gives the
# per-card cost of a long batch, its CPU drift and its memory against a
# two-card job. The printer application's path (bench/app_bench.sh) gives the
# CPU per card of one-card IPP jobs against the filter's for the same page.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"

REPEAT=5
CARDS=3
SAVE_REF=""
CHECK_REF=""
MICRO=0
LONG=200
APPJOBS=10
while [ $# -gt 0 ]; do
  case "$1" in
    --repeat) REPEAT="$2"; shift 2 ;;
    --cards) CARDS="$2"; shift 2 ;;
    --save-ref) SAVE_REF="$2"; shift 2 ;;
    --check-ref) CHECK_REF="$2"; shift 2 ;;
    --micro) MICRO=1; shift ;;
    --long) LONG="$2"; shift 2 ;;
    --app-jobs) APPJOBS="$2"; shift 2 ;;
    -h|--help) sed -n '2,28p' "$0"; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
[ "$CARDS" -ge 2 ] || { echo "--cards must be at least 2" >&2; exit 2; }
[ "$LONG" -eq 0 ] || [ "$LONG" -ge 120 ] || { echo "--long must be 0 or at least 120" >&2; exit 2; }
[ "$APPJOBS" -ge 0 ] 2>/dev/null || { echo "--app-jobs must be a number of jobs" >&2; exit 2; }

bash scripts/setup.sh

# ImageMagick is only needed here, not by the tests. /usr/local/bin may hold
# a stand-in "convert", so the real one is looked for by its version text.
find_magick() {
  local c
  for c in magick /usr/bin/convert-im6.q16 /usr/bin/convert convert; do
    if command -v "$c" >/dev/null 2>&1 && "$c" -version 2>/dev/null | grep -q ImageMagick; then
      command -v "$c"
      return 0
    fi
  done
  return 1
}
if ! MAGICK="$(find_magick)"; then
  echo "Installing imagemagick (for the comparison only)"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get -o DPkg::Lock::Timeout=600 -y -q update >/dev/null
  $SUDO apt-get -o DPkg::Lock::Timeout=600 -y -q install --no-install-recommends imagemagick >/dev/null
  MAGICK="$(find_magick)" || { echo "ImageMagick could not be found after installing it" >&2; exit 1; }
fi

BUILD="$ROOT/build-bench"
WORK="$BUILD/run"
CFG="$WORK/cfg/"
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORTAN_BUILD_TESTS=OFF \
  -DVORTAN_CONFIG_ROOT="$CFG" >/dev/null
targets=(rastertovortan vortan_ppds vortan-benchfix vortan-cputime)
[ "$APPJOBS" -gt 0 ] && targets+=(vortan-printer-app)
[ "$MICRO" -eq 1 ] && targets+=(vortan_bench)
cmake --build "$BUILD" -j "$(nproc)" --target "${targets[@]}" >/dev/null

FILTER="$BUILD/rastertovortan"
FIX="$BUILD/bench/vortan-benchfix"
CPUTIME="$BUILD/bench/vortan-cputime"
PPDDIR="$BUILD/ppd"

# ---- fixtures -----------------------------------------------------------------
rm -rf "$WORK"
mkdir -p "$WORK/icc" "$WORK/in" "$WORK/out" "$WORK/times" "$WORK/magick" "$WORK/cache"
export CUPS_CACHEDIR="$WORK/cache"
"$FIX" icc "$WORK/icc"
for folder in Marlo Sable Pindar Ostrel Velin Brask Fennic Tamsin; do
  mkdir -p "$CFG${folder}Driver/Filter"
  cp "$WORK/icc/sRGB.icc" "$WORK/icc/cms.icc" "$CFG${folder}Driver/Filter/"
done
"$FIX" raster "$WORK/in/p300-1.ras" 656 1016 300 1 "$WORK/in/p300.ppm"
"$FIX" raster "$WORK/in/p300-n.ras" 656 1016 300 "$CARDS"
"$FIX" raster "$WORK/in/p300-2n.ras" 656 1016 300 $((2 * CARDS))
"$FIX" raster "$WORK/in/p300-2.ras" 656 1016 300 2
"$FIX" raster "$WORK/in/p600-1.ras" 1324 2112 600 1 "$WORK/in/p600.ppm"
"$FIX" raster "$WORK/in/p600-n.ras" 1324 2112 600 "$CARDS"
"$FIX" raster "$WORK/in/s300-1.ras" 648 1016 300 1
"$FIX" raster "$WORK/in/s300-n.ras" 648 1016 300 "$CARDS"
[ "$LONG" -eq 0 ] || "$FIX" raster "$WORK/in/p300-long.ras" 656 1016 300 "$LONG"

# ---- cases ----------------------------------------------------------------------
# name | PPD | options | one-card raster | n-card raster | sides per card | goal
CASES=(
  "a|vortan-marlo.ppd||p300-1|p300-n|1|cpu60"
  "b|vortan-marlo.ppd|ResolutionColor=2 ResolutionMono=4 Sharpening=5|p300-1|p300-n|1|magick"
  "c|vortan-fennic.ppd|Rbn=4 CompressData=1 Sharpening=5|p600-1|p600-n|1|magick"
  "d|vortan-sable.ppd|Halftone=0|s300-1|s300-n|1|cpu60"
  "e|vortan-tamsin.ppd|DualSidePrinting=1 PrintArea=0 PrintAreaB=0|p300-2|p300-2n|2|cpu60"
)
declare -A DESC=(
  [a]="170 YMCKO 300 dpi, defaults"
  [b]="170 colour 600, mono 1200, sharpen 5"
  [c]="181 1324x2112 YMCKO, LZO, sharpen 5"
  [d]="171 rewritable, error diffusion"
  [e]="190 both layers, two-sided"
)
# The ImageMagick command of a case: unsharp (radius 5, sigma 2.75, amount
# 0.5), the 12-tap windowed sinc to the output size where the case resamples,
# sRGB assigned then converted to the printer profile, negated, separated into
# three gray planes.
magick_args() {
  case "$1" in
    b) echo "$WORK/in/p300.ppm -unsharp 5x2.75+0.5+0 -filter Lanczos -define filter:lobes=6 -resize 656x2032!" ;;
    c) echo "$WORK/in/p600.ppm -unsharp 5x2.75+0.5+0" ;;
  esac
}

# run_filter CASE TAG RASTER PPD OPTIONS: one job; its cost lands in times/.
run_filter() {
  local name="$1" tag="$2" raster="$3" ppd="$4" opts="$5"
  PPD="$PPDDIR/$ppd" "$CPUTIME" "$WORK/times/$name.$tag.$RUN" "$FILTER" 1 bench bench 1 "$opts" \
    "$WORK/in/$raster.ras" >"$WORK/out/$name.$tag.out" 2>/dev/null
}
run_magick() {
  local name="$1"
  # shellcheck disable=SC2046
  MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1 "$CPUTIME" "$WORK/times/$name.magick.$RUN" "$MAGICK" \
    $(magick_args "$name") -profile "$WORK/icc/sRGB.icc" -profile "$WORK/icc/cms.icc" -negate \
    -separate "$WORK/magick/$name-%d.pgm"
}

echo "Filter: $FILTER (config root $CFG)"
echo "ImageMagick: $MAGICK ($("$MAGICK" -version | head -1 | cut -d' ' -f3))"
echo "Runs per case: $REPEAT, cards per multi-card job: $CARDS (the filter pauses 1 s per page)"
RUN=warm
for spec in "${CASES[@]}"; do
  IFS='|' read -r name ppd opts one many sides goal <<<"$spec"
  run_filter "$name" 1 "$one" "$ppd" "$opts"
  read -r _ _ _ code <"$WORK/times/$name.1.warm"
  [ "$code" -eq 0 ] || { echo "case $name failed (exit $code)" >&2; exit 1; }
  rm "$WORK/times/$name.1.warm"
done
for RUN in $(seq 1 "$REPEAT"); do
  for spec in "${CASES[@]}"; do
    IFS='|' read -r name ppd opts one many sides goal <<<"$spec"
    run_filter "$name" n "$many" "$ppd" "$opts"
    run_filter "$name" 1 "$one" "$ppd" "$opts"
    [ "$goal" = magick ] && run_magick "$name"
  done
  printf '.'
done
echo

# ---- report -----------------------------------------------------------------------
# stats FILES...: "median best maxrss" of user+sys (ms) over the runs.
stats() {
  local f
  for f in "$@"; do
    read -r u s rss code <"$f"
    [ "$code" -eq 0 ] || { echo "a run failed: $f (exit $code)" >&2; exit 1; }
    echo "$(( (u + s) )) $rss"
  done | sort -n | awk '{ v[NR] = $1; if ($2 > m) m = $2 }
    END { med = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
          printf "%.1f %.1f %.1f\n", med / 1000, v[1] / 1000, m / 1024 }'
}

failed=0
printf '\n%-4s %-38s %16s %8s %16s %8s %16s %6s %6s  %s\n' case job "ms/card (best)" "ms/side" "1-card ms (best)" "RSS MiB" "IM ms (best)" ratio 1-card goal
for spec in "${CASES[@]}"; do
  IFS='|' read -r name ppd opts one many sides goal <<<"$spec"
  read -r nMed nBest nRss < <(stats "$WORK"/times/"$name".n.*)
  read -r oMed oBest oRss < <(stats "$WORK"/times/"$name".1.*)
  perCard=$(awk -v t="$nMed" -v n="$CARDS" 'BEGIN { printf "%.1f", t / n }')
  bestCard=$(awk -v t="$nBest" -v n="$CARDS" 'BEGIN { printf "%.1f", t / n }')
  perSide=$(awk -v t="$perCard" -v s="$sides" 'BEGIN { printf "%.1f", t / s }')
  im="-"; ratio="-"; ratio1="-"; verdict=""
  case "$goal" in
    cpu60)
      verdict=$(awk -v p="$perSide" -v o="$oMed" -v s="$sides" 'BEGIN {
        printf "%s", (p <= 60 ? "ok" : "MISSED") " (<= 60 ms/side; 1-card job " (o / s <= 60 ? "ok" : "over") ")" }')
      ;;
    magick)
      read -r imMed imBest _ < <(stats "$WORK"/times/"$name".magick.*)
      im="$imMed ($imBest)"
      ratio=$(awk -v a="$perCard" -v b="$imMed" 'BEGIN { printf "%.3f", a / b }')
      ratio1=$(awk -v a="$oMed" -v b="$imMed" 'BEGIN { printf "%.3f", a / b }')
      verdict=$(awk -v r="$ratio" -v o="$ratio1" 'BEGIN {
        printf "%s", (r <= 0.25 ? "ok" : "MISSED") " (<= 0.25 x IM); 1-card " (o <= 0.08 ? "ok" : "MISSED") " (<= 0.08 x IM)" }')
      ;;
  esac
  memOk=$(awk -v m="$oRss" 'BEGIN { print (m <= 64 ? "" : ", RSS over 64 MiB") }')
  case "$verdict" in *MISSED*) failed=1 ;; esac
  [ -z "$memOk" ] || failed=1
  printf '%-4s %-38s %16s %8s %16s %8s %16s %6s %6s  %s%s\n' "$name" "${DESC[$name]}" \
    "$perCard ($bestCard)" "$perSide" "$oMed ($oBest)" "$oRss" "$im" "$ratio" "$ratio1" "$verdict" "$memOk"
done
echo
echo "ms/card: median CPU (user + system) of a $CARDS-card job divided by $CARDS, best run in brackets;"
echo "ms/side: the median per card side. 1-card ms: CPU of a one-card job (start-up included)."
echo "RSS: peak resident memory of the one-card job (max over runs). IM ms: CPU of the ImageMagick"
echo "command; ratio = median ms/card / median IM ms, 1-card = median 1-card ms / median IM ms."
echo "Goals are judged on the medians. The cache folder was filled before the timed runs."

# ---- the long job ------------------------------------------------------------------
if [ "$LONG" -gt 0 ]; then
  echo
  echo "Long job: $LONG cards of case a (about $LONG s of pauses), and a 2-card job for memory"
  IFS='|' read -r name ppd opts one many sides goal <<<"${CASES[0]}"
  PPD="$PPDDIR/$ppd" "$CPUTIME" --pages "$WORK/times/long.pages" "$WORK/times/long" "$FILTER" 1 bench bench 1 \
    "$opts" "$WORK/in/p300-long.ras" >/dev/null 2>/dev/null
  RUN=long
  run_filter a 2 p300-2 "$ppd" "$opts"
  rm "$WORK/out/a.2.out"
  read -r _ _ longRss code <"$WORK/times/long"
  [ "$code" -eq 0 ] || { echo "the long job failed (exit $code)" >&2; exit 1; }
  read -r _ _ twoRss code <"$WORK/times/a.2.long"
  [ "$code" -eq 0 ] || { echo "the 2-card job failed (exit $code)" >&2; exit 1; }
  oneMed=$(stats "$WORK"/times/a.1.[0-9]* | cut -d' ' -f1)
  # Card 1 holds the start-up; cards 2-51 and the last 50 are compared.
  awk -v n="$LONG" -v one="$oneMed" -v r200="$longRss" -v r2="$twoRss" '
    { cpu[$1] = $2 }
    END {
      if (!(1 in cpu) || !(n in cpu)) { print "the long job reported no cards" > "/dev/stderr"; exit 1 }
      first = (cpu[51] - cpu[1]) / 50 / 1000; last = (cpu[n] - cpu[n - 50]) / 50 / 1000
      steady = (cpu[n] - cpu[1]) / (n - 1) / 1000
      drift = (last - first) / first * 100; mem = (r200 - r2) / r2 * 100
      printf "per card in the long job (cards 2-%d): %.1f ms; one-card job %.1f ms = %.2f x %s (<= 1.3 x)\n",
        n, steady, one, one / steady, (one / steady <= 1.3 ? "ok" : "MISSED")
      printf "CPU per card, cards 2-51: %.1f ms, last 50: %.1f ms, drift %+.1f %% %s (within 10 %%)\n",
        first, last, drift, (drift <= 10 && drift >= -10 ? "ok" : "MISSED")
      printf "peak RSS: %d cards %.1f MiB, 2 cards %.1f MiB, %+.1f %% %s (within 10 %%)\n",
        n, r200 / 1024, r2 / 1024, mem, (mem <= 10 ? "ok" : "MISSED")
      exit (one / steady <= 1.3 && drift <= 10 && drift >= -10 && mem <= 10) ? 0 : 3
    }' "$WORK/times/long.pages" || failed=1
fi

# ---- the printer application -------------------------------------------------------
if [ "$APPJOBS" -gt 0 ]; then
  bash "$ROOT/bench/app_bench.sh" "$BUILD" "$WORK/app" "$MAGICK" "$APPJOBS" "$REPEAT" || failed=1
fi

# ---- reference outputs ---------------------------------------------------------------
if [ -n "$SAVE_REF" ]; then
  mkdir -p "$SAVE_REF"
  cp "$WORK"/out/*.out "$SAVE_REF/"
  echo "Output streams saved in $SAVE_REF"
fi
if [ -n "$CHECK_REF" ]; then
  diffs=0
  for f in "$WORK"/out/*.out; do
    if ! cmp -s "$f" "$CHECK_REF/$(basename "$f")"; then
      echo "DIFFERS from the reference: $(basename "$f")"
      diffs=1
    fi
  done
  if [ "$diffs" -eq 0 ]; then echo "Every output stream equals the reference in $CHECK_REF"; else failed=1; fi
fi

if [ "$MICRO" -eq 1 ]; then
  echo
  "$BUILD/bench/vortan_bench" --benchmark_min_time=0.2
fi
exit "$failed"
