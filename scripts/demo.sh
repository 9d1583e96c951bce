#!/usr/bin/env bash
# Builds the filter and shows how CUPS calls it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target rastertovortan
./build/rastertovortan || true
