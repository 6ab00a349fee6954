#!/usr/bin/env bash
# Builds the release KALIMO.dll (preset windows-release) with its benchmarks,
# runs them all under Wine in one go and prints one table: every figure
# beside its baseline, measured in the same run, the ratio between them, the
# aim and whether it is met; then where each cell's time goes, step by step.
# Nothing here passes or fails a build.
# Each benchmark's details go to build/windows-release/bench/logs/NAME.log.
# Usage: scripts/bench.sh [NAME...]     (default: all benchmarks)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$KALIMO_ROOT"

kalimo_install_deps
trap kalimo_wine_down EXIT

bin=build/windows-release/bench
# The report's order; any other benchmark follows.
order=(cells_win_bench walk_win_bench startup_win_bench memory_win_bench)
for f in bench/*_win_bench.cpp; do
  name=$(basename "$f" .cpp)
  [[ " ${order[*]} " == *" $name "* ]] || order+=("$name")
done
if [ $# -gt 0 ]; then order=("$@"); fi

log "building the release DLL and the benchmarks"
cmake --preset windows-release >/dev/null
cmake --build --preset windows-release -j2 --target "${order[@]}" kalimo_soak kalimo_evstub >/dev/null
kalimo_wine_up
mkdir -p "$bin/logs"
: >"$bin/logs/steps.md"

wine_version=$(wine --version 2>/dev/null || echo "Wine")
printf 'Kalimo %s, release build, %s, %s; %s cores, load average %s\n\n' "$(head -n 1 VERSION)" \
  "$(date +%Y-%m-%d)" "$wine_version" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '| Figure | Measured | Baseline | Ratio | Aim | Met |\n|---|---|---|---|---|---|\n'
for name in "${order[@]}"; do
  exe="$bin/$name.exe"
  out="$bin/logs/$name.log"
  log "$name"
  rc=0
  wine "$exe" </dev/null >"$out" 2>&1 || rc=$?
  grep '^| ' "$out" || true
  grep '^step| ' "$out" | sed 's/^step//' >>"$bin/logs/steps.md" || true
  if [ "$rc" -ne 0 ]; then printf '| %s | stopped with exit code %d | | | | NO: see %s |\n' "$name" "$rc" "$out"; fi
done
# The soak's longest request on the host's main window thread, beside the
# longest bare attribute query that thread made meanwhile.
soak_minutes=${KALIMO_BENCH_SOAK_MINUTES:-2}
log "soak for $soak_minutes minutes"
soak_log="$bin/logs/soak.log"
rc=0
KALIMO_DLL="$KALIMO_ROOT/build/windows-release/src/plugin/dll/KALIMO.dll" \
  KALIMO_EVSTUB="$KALIMO_ROOT/build/windows-release/tools/evstub/kalimo_evstub.exe" \
  wine build/windows-release/tools/soak/kalimo_soak.exe --minutes "$soak_minutes" </dev/null >"$soak_log" 2>&1 || rc=$?
longest=$(grep -oE 'longest main-thread request: [0-9.]+ ms' "$soak_log" | grep -oE '[0-9.]+' | tail -1 || true)
bare=$(grep -oE 'longest bare GetFileAttributesExW on the main thread meanwhile: [0-9.]+ ms' "$soak_log" |
  grep -oE '[0-9.]+ ms' | grep -oE '[0-9.]+' | tail -1 || true)
if [ "$rc" -eq 0 ] && [ -n "$longest" ] && [ -n "$bare" ]; then
  ratio=$(awk -v a="$longest" -v b="$bare" 'BEGIN { if (b > 0) printf "%.2fx", a / b }')
  printf '| Longest main-thread request in a %s-minute soak | %s ms | %s ms (longest bare GetFileAttributesExW meanwhile) | %s | | - |\n' \
    "$soak_minutes" "$longest" "$bare" "$ratio"
else
  printf '| Longest main-thread request in a %s-minute soak | soak failed (exit code %d) | | | | NO: see %s |\n' \
    "$soak_minutes" "$rc" "$soak_log"
fi

printf '\nRatios are medians of rounds of 20 calls, each timed beside its own baseline call (in turn which goes first),\n'
printf 'or of rounds that time the baseline, the figure and the baseline again.\n'
if [ -s "$bin/logs/steps.md" ]; then
  printf '\nWhere each cell'"'"'s time goes: one panel per column through the plugin linked into the benchmark,\n'
  printf 'microseconds per call and step (steps under 0.05 us left out); the attribute query is the floor.\n\n'
  printf '| Cell | Total | Its baseline call | Beyond the attribute query | Steps (us per call) |\n|---|---|---|---|---|\n'
  cat "$bin/logs/steps.md"
fi
printf 'Details of each benchmark: %s/logs/\n' "$bin"
