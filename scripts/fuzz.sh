#!/usr/bin/env bash
# Runs the libFuzzer targets (AddressSanitizer + UBSan) for a while each and
# keeps what they learn in the repository's corpora.
#   scripts/fuzz.sh [--runs N] [--jobs J] [SECONDS] [TARGET...]
# Builds the native preset (or the build folder in KALIMO_BUILD_DIR), then runs
# each target (all fuzz/*_fuzz.cpp by default) for SECONDS (default 60; 0 = no
# time limit) or N executions in all, whichever comes first, in J processes
# (default 1) on a scratch copy of fuzz/corpus/<target>/ under the build
# folder. A target's dictionary fuzz/<target>.dict and the libFuzzer flags in
# fuzz/<target>.options (one line) are used when present. Afterwards the inputs
# that reached coverage the repo corpus lacks are merged into
# fuzz/corpus/<target>/ (libFuzzer's -merge=1, so it only grows by what is
# new); commit them. Prints per target its executions, time, executions per
# second and coverage (the most any process reached). Exits non-zero on a
# finding; the inputs that broke it are kept in <build>/fuzz-findings/<target>/.
# An input counts as hanging after KALIMO_FUZZ_TIMEOUT seconds (default 300).
# Long campaigns, on idle cores only:
#   nice -n 19 scripts/fuzz.sh --runs 10000000 --jobs 2 0 ini_fuzz
set -euo pipefail

source "$(dirname "$0")/lib.sh"
cd "$KALIMO_ROOT"
root=$PWD
kalimo_install_deps

runs=-1
jobs=1
while [[ ${1:-} = --* ]]; do
  case $1 in
    --runs) runs=${2:?--runs needs a count} ;;
    --jobs) jobs=${2:?--jobs needs a count} ;;
    *) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
per_job=$runs
((runs > 0)) && per_job=$(((runs + jobs - 1) / jobs))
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

# libFuzzer's timeout counts wall-clock time, and a campaign at nice 19 beside
# builds waits for a core for seconds at a time: inputs that take milliseconds
# have "timed out" after 10 s. An input that really hangs is still caught.
timeout=${KALIMO_FUZZ_TIMEOUT:-300}
# AddressSanitizer fills each new block with a pattern, records a deep stack
# for it and holds 256 MB of freed blocks back: per input the settings target
# spent more on that than on the parser. A bug is still reported, with a
# shorter allocation stack.
export ASAN_OPTIONS=${ASAN_OPTIONS:-max_malloc_fill_size=0:malloc_context_size=4:quarantine_size_mb=16}
findings=0
stopping=0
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

  # Workers share the scratch corpus: each picks up what the others found.
  status=0
  start=$(date +%s)
  pids=()
  for ((i = 1; i <= jobs; i++)); do
    "$exe" "$scratch" -max_total_time="$seconds" -runs="$per_job" -timeout="$timeout" \
      -report_slow_units="$timeout" -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" \
      "${extra[@]}" >"$log.$i" 2>&1 &
    pids+=($!)
  done
  # The first worker that stops on a finding stops the others. Ctrl-C or
  # SIGTERM stops them all (background jobs of a script ignore SIGINT), and
  # what they found is still merged.
  trap 'stopping=1; kill -TERM "${pids[@]}" 2>/dev/null || true' INT TERM
  while [[ ${#pids[@]} -gt 0 ]]; do
    ended= code=0
    wait -n -p ended "${pids[@]}" || code=$?
    [[ -n ${ended:-} ]] || continue  # the wait was cut short by a signal
    pids=($(printf '%s\n' "${pids[@]}" | grep -vx "$ended" || true))
    [[ $code -eq 0 ]] && continue
    if [[ $code -eq 72 ]]; then  # libFuzzer's exit when SIGINT or SIGTERM stopped it
      stopping=1
      kill -TERM "${pids[@]}" 2>/dev/null || true
      continue
    fi
    status=$code
    kill "${pids[@]}" 2>/dev/null || true
    wait "${pids[@]}" 2>/dev/null || true
    break
  done
  trap - INT TERM
  took=$(($(date +%s) - start))
  cat "$log".* >"$log"

  done_runs=0 cov_max=0 ft_max=0
  for ((i = 1; i <= jobs; i++)); do
    n=$(grep -oE 'stat::number_(of_)?executed_units: *[0-9]+' "$log.$i" | grep -oE '[0-9]+$' | tail -1 || true)
    done_runs=$((done_runs + ${n:-0}))
    last=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log.$i" | tail -1 || true)
    if [[ -n $last ]]; then
      read -r _ c _ f <<<"$last"
      ((c > cov_max)) && cov_max=$c
      ((f > ft_max)) && ft_max=$f
    fi
  done
  rm -f "$log".*
  summary="$done_runs executions in ${took}s ($((done_runs / (took > 0 ? took : 1))) exec/s), cov: $cov_max ft: $ft_max"
  found=$(find "$artifacts" -type f ! -name 'slow-unit-*' | head -1)
  [[ $stopping -eq 1 ]] && summary="$summary, stopped"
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
  [[ $stopping -eq 1 ]] && break
done
exit $findings
