#!/usr/bin/env bash
# The long soak: KALIMO.dll under both host threads, a changing tree,
# settings reloads, a search service that is killed and restarted, stop
# requests and an unload mid-walk, for MINUTES minutes (default 30), under
# Wine. Prints the figures; fails when a crash, deadlock, impossible answer
# or wrong folder date was seen. The test command runs a one-minute soak.
# Usage: scripts/soak.sh [MINUTES] [--seed N] [--keep]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$KALIMO_ROOT"

minutes=${1:-30}
shift || true

kalimo_install_deps
trap kalimo_wine_down EXIT
kalimo_build windows --target kalimo_soak
kalimo_wine_up

export KALIMO_DLL="$KALIMO_ROOT/build/windows/src/plugin/dll/KALIMO.dll"
export KALIMO_EVSTUB="$KALIMO_ROOT/build/windows/tools/evstub/kalimo_evstub.exe"
log "soak for $minutes minutes"
wine build/windows/tools/soak/kalimo_soak.exe --minutes "$minutes" "$@" </dev/null
