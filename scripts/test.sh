#!/usr/bin/env bash
# Builds everything and runs every test: the platform-free modules natively
# (AddressSanitizer, UBSan, ThreadSanitizer for the settings store, the fuzz
# seeds), then KALIMO.dll and all Windows tests under Wine.
# Usage: scripts/test.sh            (installs what is missing on Debian)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$KALIMO_ROOT"

kalimo_install_deps
trap kalimo_wine_down EXIT

log "native build (AddressSanitizer, UBSan)"
kalimo_build native
ctest --preset native --output-on-failure

log "native build (ThreadSanitizer) for the concurrent parts"
kalimo_build native-tsan
ctest --preset native-tsan --output-on-failure

log "Windows build"
kalimo_build windows
kalimo_wine_up
log "Windows tests under Wine"
ctest --preset windows --output-on-failure --timeout 300
