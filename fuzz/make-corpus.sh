#!/usr/bin/env bash
# Writes the seed corpus of the fuzz targets afresh into fuzz/corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
dir=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORTAN_BUILD_FUZZ=ON -DVORTAN_BUILD_TESTS=OFF -DVORTAN_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target make_corpus
rm -rf fuzz/corpus
"./$dir/fuzz/make_corpus" fuzz/corpus
find fuzz/corpus -type f | sort
