#!/usr/bin/env bash
# Prints the sample card through CUPS's filter chain without a printer and
# without installing anything into the system's CUPS folders:
#   PostScript -> CUPS filters (Ghostscript) -> CUPS raster -> rastertovortan
# then decodes the printer command stream into a listing, one PNG per panel
# and a picture of every card side.
#
#   scripts/demo.sh [MODEL] [-o OPTION=VALUE ...]
#     MODEL  marlo (default), sable, pindar, ostrel, velin, brask, fennic, tamsin
#     -o     any option of the model's PPD, as for lp; the card is two-sided
#            unless -o DualSidePrinting=0 is given
# Output goes to build/demo/. The demo's second half prints the same card
# through the printer application (scripts/app-demo.sh, output in
# build/app-demo/).
set -euo pipefail
cd "$(dirname "$0")/.."

model=marlo
options=()
while [ $# -gt 0 ]; do
  case "$1" in
    -o) [ $# -ge 2 ] || { echo "demo.sh: -o needs OPTION=VALUE" >&2; exit 2; }
        options+=(-o "$2"); shift 2 ;;
    -o*) options+=(-o "${1#-o}"); shift ;;
    marlo|sable|pindar|ostrel|velin|brask|fennic|tamsin) model="$1"; shift ;;
    *) echo "usage: $0 [marlo|sable|pindar|ostrel|velin|brask|fennic|tamsin] [-o OPTION=VALUE ...]" >&2
       exit 2 ;;
  esac
done

bash scripts/setup.sh
# The filter reads its profiles from the configuration root built into it, so
# the demo has a build of its own (build-demo/) whose root is build-demo/cfg/:
# the test suite's build stays independent of the demo's profiles.
tree=build-demo
config_root="$PWD/$tree/cfg/"
cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORTAN_CONFIG_ROOT="$config_root" \
  -DVORTAN_BUILD_TESTS=OFF -DVORTAN_BUILD_BENCH=OFF >/dev/null
cmake --build "$tree" -j "$(nproc)" --target rastertovortan vortan-decode vortan_ppds vortan-mkicc >/dev/null

out=build/demo
mkdir -p "$out"
ppd="$tree/ppd/vortan-$model.ppd"
sample=scripts/sample-card.ps

# A private ServerBin: the system's filters plus ours. cupsfilter reads it
# from the cups-files.conf given with -c.
cupsdir="$(mktemp -d)"
trap 'rm -rf "$cupsdir"' EXIT
mkdir -p "$cupsdir/serverbin/filter"
for f in /usr/lib/cups/filter/*; do ln -s "$f" "$cupsdir/serverbin/filter/"; done
ln -sf "$PWD/$tree/rastertovortan" "$cupsdir/serverbin/filter/rastertovortan"
printf 'ServerBin %s\n' "$cupsdir/serverbin" >"$cupsdir/cups-files.conf"

# The sample's two pages make one two-sided card; models without two-sided
# printing print them as two cards.
if grep -q '^\*OpenUI \*DualSidePrinting' "$ppd"; then
  options=(-o DualSidePrinting=1 "${options[@]}")
fi
# Colour management: the model's folder gets the profiles vortan-mkicc makes
# (sRGB.icc and the neutral printer profile cms.icc) unless it has its own;
# a printer profile put there as cms.icc is kept.
folder="$config_root$(sed -n 's/^\*ModelName: "VORTAN \(.*\)"/\1/p' "$ppd")Driver/Filter"
mkdir -p "$folder"
if [ ! -f "$folder/sRGB.icc" ] || [ ! -f "$folder/cms.icc" ]; then
  mkdir -p "$folder.new"
  "$tree/ppd/vortan-mkicc" "$folder.new" >/dev/null
  for icc in sRGB.icc cms.icc; do
    [ -f "$folder/$icc" ] || mv "$folder.new/$icc" "$folder/$icc"
  done
  rm -rf "$folder.new"
fi

stream="$out/$model.bin"
log="$out/$model-cupsfilter.log"
echo "Printing $sample on the $model (${options[*]:-default options}) ..."
if ! cupsfilter -c "$cupsdir/cups-files.conf" -p "$ppd" -m printer/vortan -e \
     "${options[@]}" "$sample" >"$stream" 2>"$log"; then
  grep -E '^(ERROR|INFO|PAGE):' "$log" >&2 || true
  echo "demo.sh: the filter chain failed; see $log" >&2
  exit 1
fi
grep -E '^(ERROR|PAGE):|^INFO: (Printing|Printer)' "$log" || true

rm -rf "$out/$model-panels" "$out/$model"-card*.png
"$tree/tools/vortan-decode" "$stream" >"$out/$model.txt"
"$tree/tools/vortan-decode" --png "$out/$model-panels" --preview "$out/$model-" "$stream" >/dev/null
echo
echo "Printer command stream:  $stream ($(stat -c %s "$stream") bytes)"
echo "Decoded listing:         $out/$model.txt"
echo "Panels:                  $out/$model-panels/"
for f in "$out/$model"-card*.png; do
  echo "Card side preview:       $f"
done
echo "Colour profiles:         $folder/ (sRGB.icc, cms.icc)"
echo "Filter chain messages:   $log"
echo "Filter log:              /tmp/vtan_log/cp.log"

echo
echo "The same card through the printer application (scripts/app-demo.sh $model):"
bash scripts/app-demo.sh "$model"
