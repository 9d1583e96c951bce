#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) in build-fuzz/ and runs
# each for a bounded time, starting from the seed corpus in fuzz/corpus/.
#   fuzz/run.sh [seconds per target] [target ...]
# Seconds default to $FUZZ_SECONDS or 30; targets to all six: filter (the
# whole job), raster (page headers and options), bitmap, mask, decoder and
# ipp (the printer application's IPP attributes to job settings).
# Fails on any finding (crash, sanitizer report, leak, time-out, memory
# limit); the input is kept in build-fuzz/findings/<target>/ and the end of
# the fuzzer's output is shown. New corpus entries stay in build-fuzz/work/.
# At the end a table gives each target's executions per second, coverage
# and peak memory, from the fuzzer's own final figures.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

seconds="${1:-${FUZZ_SECONDS:-30}}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(filter raster bitmap mask decoder ipp)
dir=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORTAN_BUILD_FUZZ=ON -DVORTAN_WERROR=ON -DVORTAN_BUILD_TESTS=OFF -DVORTAN_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

status=0
summary=()
for target in "${targets[@]}"; do
  work="$dir/work/$target"
  findings="$dir/findings/$target"
  tmp="$dir/tmp/$target"
  log="$dir/fuzz-$target.log"
  rm -rf "$tmp"
  mkdir -p "$work" "$findings" "$tmp"
  echo "fuzz_$target: ${seconds}s"
  # One input of the whole-job target takes well under a second; thirty
  # seconds is a hang. The targets fail allocations above 64 MB themselves
  # (fuzz/FuzzOptions.cpp); memory in use is held to 1 GB (the goal is
  # 512 MB, reported below).
  if TMPDIR="$PWD/$tmp" "./$dir/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=30 \
       -rss_limit_mb=1024 -artifact_prefix="$findings/" -print_final_stats=1 \
       "$work" "fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log")
    added=$(sed -n 's/^stat::new_units_added: *//p' "$log")
    cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n 1 || true)
    edges=$(echo "$cov" | awk '{print $2}')
    features=$(echo "$cov" | awk '{print $4}')
    echo "  ${runs} runs, ${speed} exec/s, cov: ${edges:-?} ft: ${features:-?}, ${added} new units, peak ${rss} MB"
    summary+=("$(printf '%-16s %10s %9s %8s %8s %6s MB' "fuzz_$target" "$runs" "$speed" \
      "${edges:-?}" "${features:-?}" "$rss")")
  else
    echo "fuzz_$target FOUND A FAULT (input in $findings/):" >&2
    tail -n 80 "$log" >&2
    summary+=("$(printf '%-16s FOUND A FAULT, see %s' "fuzz_$target" "$findings/")")
    status=1
  fi
  rm -rf "$tmp"
done

echo
echo "Fuzzing, ${seconds}s per target (exec/s over the whole run, set-up included):"
printf '%-16s %10s %9s %8s %8s %9s\n' target runs exec/s edges features "peak RSS"
for line in "${summary[@]}"; do echo "$line"; done
exit $status
