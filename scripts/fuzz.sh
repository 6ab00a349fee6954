#!/usr/bin/env bash
# Runs the libFuzzer targets for a while each.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# Builds the native preset (or the build folder in KALIMO_BUILD_DIR), runs each
# target (all fuzz/*_fuzz.cpp by default) for SECONDS (default 60) on a scratch
# copy of its seed corpus under the build folder, and prints per target how
# many inputs ran and whether it found anything. Exits non-zero on a finding;
# the inputs that broke it are kept in <build>/fuzz-findings/<target>/.
set -euo pipefail

source "$(dirname "$0")/lib.sh"
cd "$KALIMO_ROOT"
root=$PWD
kalimo_install_deps

seconds=60
if [[ $# -gt 0 && $1 =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi

targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for f in fuzz/*_fuzz.cpp; do
    [[ -e $f ]] && targets+=("$(basename "$f" .cpp)")
  done
fi
if [[ ${#targets[@]} -eq 0 ]]; then
  echo "fuzz.sh: no fuzz targets" >&2
  exit 2
fi

if [[ -n ${KALIMO_BUILD_DIR:-} ]]; then
  build=$KALIMO_BUILD_DIR
  cmake --preset native -B "$build" >/dev/null
  cmake --build "$build" --target "${targets[@]}" -- -j2
else
  build=build/native
  cmake --preset native >/dev/null
  cmake --build --preset native --target "${targets[@]}" -- -j2
fi
[[ $build = /* ]] || build=$root/$build

findings=0
for t in "${targets[@]}"; do
  exe=$build/fuzz/$t
  if [[ ! -x $exe ]]; then
    echo "$t: not built ($exe missing)" >&2
    findings=1
    continue
  fi
  scratch=$build/fuzz-corpus/$t
  artifacts=$build/fuzz-findings/$t
  rm -rf "$scratch" "$artifacts"
  mkdir -p "$scratch" "$artifacts"
  if [[ -d fuzz/corpus/$t ]]; then cp -R "fuzz/corpus/$t/." "$scratch/"; fi
  log=$build/fuzz-$t.log

  status=0
  "$exe" "$scratch" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" >"$log" 2>&1 || status=$?

  runs=$(grep -oE 'stat::number_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' | tail -1 || true)
  [[ -n $runs ]] || runs=$(grep -oE 'Done [0-9]+ runs' "$log" | grep -oE '[0-9]+' | tail -1 || true)
  found=$(find "$artifacts" -type f | head -1)
  if [[ $status -ne 0 || -n $found ]]; then
    findings=1
    echo "$t: ${runs:-?} executions in ${seconds}s, FINDING (exit $status) ${found:+-> $found}; log: $log"
    grep -E '^(==[0-9]+==ERROR|invariant broken|SUMMARY)' "$log" | head -5 || true
  else
    echo "$t: ${runs:-?} executions in ${seconds}s, no finding"
  fi
done
exit $findings
