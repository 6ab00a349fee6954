#!/usr/bin/env bash
# Builds the release DLL and writes dist/Kalimo-<version>.zip, the archive the
# file manager installs by itself when the user opens it (kalimo.wdx64,
# kalimo-restore.exe, README.md, pluginst.inf; no settings file).
# Usage: scripts/package.sh
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$KALIMO_ROOT"

kalimo_install_deps
cmake --preset windows-release >/dev/null
cmake --build --preset windows-release --target kalimo_package
version=$(head -n 1 VERSION)
mkdir -p dist
cp "build/windows-release/dist/Kalimo-$version.zip" dist/
log "wrote dist/Kalimo-$version.zip"
