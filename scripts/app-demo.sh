#!/usr/bin/env bash
# Prints the sample card through the printer application without a printer:
# starts vortan-printer-app on 127.0.0.1 (a free port), adds a printer on the
# simulated device, submits scripts/sample-card.ps to it (two-sided where the
# model prints both sides), waits for the job and stops the application.
#
#   scripts/app-demo.sh [MODEL] [--serve]
#     MODEL    marlo (default), sable, pindar, ostrel, velin, brask, fennic, tamsin
#     --serve  keep the application running after the job, for its web pages,
#              until Enter is pressed
# Output goes to build/app-demo/: the stream the device received, its listing,
# one PNG per panel and a picture of every card side, and the application's log.
set -euo pipefail
cd "$(dirname "$0")/.."

model=marlo
serve=""
for arg in "$@"; do
  case "$arg" in
    marlo|sable|pindar|ostrel|velin|brask|fennic|tamsin) model="$arg" ;;
    --serve) serve=1 ;;
    *) echo "usage: $0 [marlo|sable|pindar|ostrel|velin|brask|fennic|tamsin] [--serve]" >&2; exit 2 ;;
  esac
done
declare -A codes=([marlo]=170 [sable]=171 [pindar]=172 [ostrel]=173 [velin]=174 [brask]=180 [fennic]=181
                  [tamsin]=190)
code="${codes[$model]}"

bash scripts/setup.sh
# The same build as scripts/demo.sh's, whose configuration root is build-demo/cfg/.
tree=build-demo
config_root="$PWD/$tree/cfg/"
cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORTAN_CONFIG_ROOT="$config_root" \
  -DVORTAN_BUILD_TESTS=OFF -DVORTAN_BUILD_BENCH=OFF >/dev/null
cmake --build "$tree" -j "$(nproc)" --target vortan-printer-app vortan-decode vortan-mkicc >/dev/null

# Colour management as in scripts/demo.sh: the profiles vortan-mkicc makes,
# unless the model's folder has its own.
folder="$config_root${model^}Driver/Filter"
mkdir -p "$folder"
if [ ! -f "$folder/sRGB.icc" ] || [ ! -f "$folder/cms.icc" ]; then
  mkdir -p "$folder.new"
  "$tree/ppd/vortan-mkicc" "$folder.new" >/dev/null
  for icc in sRGB.icc cms.icc; do
    [ -f "$folder/$icc" ] || mv "$folder.new/$icc" "$folder/$icc"
  done
  rm -rf "$folder.new"
fi

out="$PWD/build/app-demo"
rm -rf "$out"
# The application's state, spool, log and domain socket (through which the
# sub-commands below administer it without a password) go there too.
source tests/app_lib.sh --dir "$out" "$tree" .
server_log="$out/app.log"
log_level=""  # the server's default log level
start_server -o config-root="$config_root"
add_printer card "vortan-$code" "vortansim:$out/card" >/dev/null

sides=one-sided
[ "$model" = sable ] || sides=two-sided-long-edge
echo "Printing scripts/sample-card.ps on the $model through the printer application ($sides) ..."
job="$(TMPDIR="$out" "$app" submit -d card -o sides="$sides" scripts/sample-card.ps)"
job="${job##*-}"
# The simulated printer writes the listing and pictures when the job lets go
# of it: the sample's two pages make two card sides, so two pictures.
done_pictures() {
  local n=0 f
  for f in "$out/card-$job"-card*.png; do
    [ -f "$f" ] && tail -c 12 "$f" | grep -q IEND && n=$((n + 1))
  done
  [ -f "$out/card-$job.txt" ] && [ "$n" -ge 2 ]
}
for _ in $(seq 1200); do
  done_pictures && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
if ! done_pictures; then
  grep -E '^[EW] ' "$out/app.log" >&2 || true
  echo "app-demo.sh: job $job did not print; see $out/app.log" >&2
  exit 1
fi
grep -E "\[Job $job\] (Card [0-9]+ printed|Completed)" "$out/app.log" | sed 's/^.*\] //' || true

show="${out#"$PWD"/}"
echo
echo "Printer command stream:  $show/card-$job.bin ($(stat -c %s "$out/card-$job.bin") bytes)"
echo "Decoded listing:         $show/card-$job.txt"
echo "Panels:                  $show/card-$job-NN-NAME.png"
for f in "$show/card-$job"-card*.png; do
  echo "Card side preview:       $f"
done
echo "Application log:         $show/app.log"
if [ -n "$serve" ]; then
  echo
  echo "The application's web pages: http://localhost:$port/ (the printer: http://localhost:$port/card)"
  # A server that keeps an administrator password writes it there.
  [ ! -f "$out/state.password" ] || echo "Changes there ask for the user admin and the password in $show/state.password"
  read -r -p "Press Enter to stop the application. " _ || true
fi
stop_server
echo "The application has stopped."
