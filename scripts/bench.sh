#!/usr/bin/env bash
# Runs the benchmarks and prints their figures: the platform-free ones
# natively, the Windows ones under Wine. Figures are ratios against a
# baseline measured in the same run; nothing here passes or fails.
# Usage: scripts/bench.sh [NAME...]     (default: all benchmarks)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$KALIMO_ROOT"

kalimo_install_deps
trap kalimo_wine_down EXIT

# Optimised native build of its own: the test preset carries sanitizers.
cmake -S . -B build/bench-native -G Ninja -DCMAKE_BUILD_TYPE=Release -DKALIMO_FUZZ=OFF >/dev/null
cmake --build build/bench-native >/dev/null
kalimo_build windows >/dev/null
kalimo_wine_up

wanted=("$@")
run_wanted() {
  local name=$1
  [ ${#wanted[@]} -eq 0 ] && return 0
  for w in "${wanted[@]}"; do [ "$w" = "$name" ] && return 0; done
  return 1
}

for exe in build/bench-native/bench/*_bench; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  run_wanted "$name" || continue
  log "$name (native)"
  "$exe"
done
for exe in build/windows/bench/*_bench.exe; do
  [ -f "$exe" ] || continue
  name=$(basename "$exe" .exe)
  run_wanted "$name" || continue
  log "$name (Windows, under Wine)"
  wine "$exe" </dev/null
done
