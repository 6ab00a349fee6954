#!/usr/bin/env bash
# Builds everything and runs every test: the platform-free modules natively
# (AddressSanitizer, UBSan, ThreadSanitizer for the settings store, the fuzz
# seeds), then KALIMO.dll and all Windows tests under Wine, and the
# end-to-end tests, the short soak and the archive check once more against
# the release DLL and archive that scripts/package.sh ships. Ends with a
# summary: the time taken, and every test that was skipped (a skipped test
# is a check not made) or did not run.
# Usage: scripts/test.sh            (installs what is missing on Debian)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$KALIMO_ROOT"

presets=(native native-tsan windows)

# Every skipped GoogleTest case (with its reason) and every CTest test that
# was skipped or not run, from the logs of the presets that ran.
summary() {
  local rc=$? elapsed=$SECONDS found=0
  kalimo_wine_down
  printf '\n== summary\n'
  for preset in "${presets[@]}"; do
    local log="build/$preset/Testing/Temporary/LastTest.log" out="build/$preset/ctest.out"
    [ -f "$out" ] || continue
    if [ -f "$log" ]; then
      # gtest prints "FILE:LINE: Skipped", the reason, then "[  SKIPPED ] Suite.Case (N ms)".
      local skipped
      skipped=$(awk -v preset="$preset" '
        /^[0-9]+\/[0-9]+ Test: / { test = $3 }
        /^\[ RUN      \]/ { reason = ""; inReason = 0; next }
        /: Skipped$/ { inReason = 1; next }
        /^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)/ {
          printf "skipped: %s %s %s: %s\n", preset, test, $4, (reason == "" ? "(no reason given)" : reason)
          inReason = 0; next
        }
        inReason && NF { reason = (reason == "" ? $0 : reason " " $0) }
      ' "$log")
      if [ -n "$skipped" ]; then
        printf '%s\n' "$skipped"
        found=1
      fi
    fi
    if grep -E '\*\*\*(Skipped|Not Run)' "$out" | sed "s/^/did not run: $preset /"; then found=1; fi
  done
  [ "$found" -eq 0 ] && echo "skipped tests: none"
  printf 'time: %d min %02d s\n' $((elapsed / 60)) $((elapsed % 60))
  [ "$rc" -eq 0 ] && echo "result: all tests passed" || echo "result: FAILED (exit code $rc)"
}

kalimo_install_deps
rm -f build/*/ctest.out
trap summary EXIT

log "native build (AddressSanitizer, UBSan)"
kalimo_build native
ctest --preset native --output-on-failure 2>&1 | tee build/native/ctest.out

log "native build (ThreadSanitizer) for the concurrent parts"
kalimo_build native-tsan
ctest --preset native-tsan --output-on-failure 2>&1 | tee build/native-tsan/ctest.out

log "Windows build"
cmake --preset windows -DKALIMO_RELEASE_BUILD="$KALIMO_ROOT/build/windows-release" >/dev/null
cmake --build --preset windows
log "release build: KALIMO.dll and the archive, as scripts/package.sh makes them"
kalimo_build windows-release --target KALIMO kalimo_package
kalimo_wine_up
log "Windows tests under Wine"
ctest --preset windows --output-on-failure --timeout 300 2>&1 | tee build/windows/ctest.out
