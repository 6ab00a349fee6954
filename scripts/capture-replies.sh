#!/usr/bin/env bash
# Captures real replies of the stand-in search service into the seed corpus of
# the reply fuzz target: runs the tests that talk to it with every reply
# written to a file (KALIMO_EVSTUB_DUMP), then adds one reply of each kind
# (request flags, sort code, fault) up to 64 KiB that the corpus lacks, as
# fuzz/corpus/ev_reply_fuzz/captured-flagsXX-sortN-FAULT.bin.
# Usage: scripts/capture-replies.sh
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$KALIMO_ROOT"

kalimo_install_deps
trap kalimo_wine_down EXIT
kalimo_build windows >/dev/null
kalimo_wine_up

build=$KALIMO_ROOT/build/windows
dump=$KALIMO_ROOT/build/captured-replies
rm -rf "$dump"
mkdir -p "$dump"
export KALIMO_EVSTUB_DUMP=$(winepath -w "$dump")
export KALIMO_DLL=$build/src/plugin/dll/KALIMO.dll
export KALIMO_HOST=$build/tools/host/kalimo_host.exe
export KALIMO_EVSTUB=$build/tools/evstub/kalimo_evstub.exe
log "running the tests that talk to the stand-in"
wine "$build/tests/kalimo_e2e_tests.exe" --gtest_filter='StandInService.*:ServiceDiscovery.*' </dev/null >/dev/null
wine "$build/tools/evstub/kalimo_evstub_tests.exe" --gtest_filter='EvstubProgram.*' </dev/null >/dev/null

corpus=fuzz/corpus/ev_reply_fuzz
added=0
for f in "$dump"/*.bin; do
  [ -e "$f" ] || continue
  [ "$(stat -c %s "$f")" -le 65536 ] || continue
  kind=${f##*/}
  kind=${kind#*-*-}  # without the process and the reply's number
  if [ ! -e "$corpus/captured-$kind" ]; then
    cp "$f" "$corpus/captured-$kind"
    added=$((added + 1))
  fi
done
log "$(ls "$dump" | wc -l) replies captured, $added kinds added to $corpus"
