#!/usr/bin/env bash
# Runs the libFuzzer targets (AddressSanitizer + UBSan) for a while each and
# keeps what they learn in the repository's corpora.
#   scripts/fuzz.sh [--runs N] [SECONDS] [TARGET...]
# Builds the native preset (or the build folder in KALIMO_BUILD_DIR), then runs
# each target (all fuzz/*_fuzz.cpp by default) for SECONDS (default 60; 0 = no
# time limit) or N executions, whichever comes first, on a scratch copy of
# fuzz/corpus/<target>/ under the build folder. A target's dictionary
# fuzz/<target>.dict and the libFuzzer flags in fuzz/<target>.options (one line)
# are used when present. Afterwards the inputs that reached coverage the repo
# corpus lacks are merged into fuzz/corpus/<target>/ (libFuzzer's -merge=1, so
# it only grows by what is new); commit them. Prints per target its executions,
# time, executions per second and coverage. Exits non-zero on a finding; the
# inputs that broke it are kept in <build>/fuzz-findings/<target>/.
# Long campaigns: nice -n 19 scripts/fuzz.sh --runs 10000000 0 ini_fuzz
set -euo pipefail

source "$(dirname "$0")/lib.sh"
cd "$KALIMO_ROOT"
root=$PWD
kalimo_install_deps

runs=-1
if [[ ${1:-} = --runs ]]; then
  runs=${2:?--runs needs a count}
  shift 2
fi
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
  corpus=fuzz/corpus/$t
  scratch=$build/fuzz-corpus/$t
  artifacts=$build/fuzz-findings/$t
  rm -rf "$scratch" "$artifacts"
  mkdir -p "$scratch" "$artifacts" "$corpus"
  cp -R "$corpus/." "$scratch/"
  log=$build/fuzz-$t.log
  extra=()
  [[ -f fuzz/$t.dict ]] && extra+=("-dict=fuzz/$t.dict")
  if [[ -f fuzz/$t.options ]]; then
    read -r -a opts <"fuzz/$t.options"
    extra+=("${opts[@]}")
  fi

  status=0
  start=$(date +%s)
  "$exe" "$scratch" -max_total_time="$seconds" -runs="$runs" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "${extra[@]}" >"$log" 2>&1 || status=$?
  took=$(($(date +%s) - start))

  done_runs=$(grep -oE 'stat::number_(of_)?executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' | tail -1 || true)
  speed=$(grep -oE 'stat::average_exec_per_sec: *[0-9]+' "$log" | grep -oE '[0-9]+$' | tail -1 || true)
  cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 || true)
  summary="${done_runs:-?} executions in ${took}s (${speed:-?} exec/s), ${cov:-cov: ?}"
  found=$(find "$artifacts" -type f | head -1)
  if [[ $status -ne 0 || -n $found ]]; then
    findings=1
    echo "$t: $summary, FINDING (exit $status) ${found:+-> $found}; log: $log"
    grep -E '^(==[0-9]+==ERROR|invariant broken|SUMMARY)' "$log" | head -5 || true
    continue
  fi
  before=$(find "$corpus" -type f | wc -l)
  "$exe" -merge=1 "${extra[@]}" "$corpus" "$scratch" >"$build/fuzz-$t-merge.log" 2>&1 ||
    { echo "$t: merge failed; log: $build/fuzz-$t-merge.log" >&2; findings=1; }
  added=$(($(find "$corpus" -type f | wc -l) - before))
  echo "$t: $summary, no finding; $added new inputs in $corpus"
done
exit $findings
