#!/usr/bin/env bash
# Runs a Windows program under Wine for CTest. scripts/test.sh prepares the
# prefix (WINEPREFIX) and the display; outside it, the default prefix is used.
export WINEDEBUG=${WINEDEBUG:--all}
exec wine "$@"
