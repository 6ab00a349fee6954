#!/usr/bin/env bash
# Runs a Windows program under Wine for CTest. scripts/test.sh prepares the
# prefix (WINEPREFIX) and the display; outside it, the default prefix is used.
# The program writes into files that are passed on while it runs: a Wine
# service that the program happens to start (the desktop, a device service)
# lives on after it and would otherwise hold CTest's output pipe open until
# the test's time-out.
export WINEDEBUG=${WINEDEBUG:--all}
out=$(mktemp "${TMPDIR:-/tmp}/kalimo-wine-run.XXXXXX") || exit 1
err="$out.err"
: >"$err"
trap 'rm -f "$out" "$err"' EXIT
wine "$@" >"$out" 2>"$err" </dev/null &
pid=$!
tail -s 0.1 -n +1 -f --pid=$pid "$out" &
tail_out=$!
tail -s 0.1 -n +1 -f --pid=$pid "$err" >&2 &
tail_err=$!
wait $pid
rc=$?
wait $tail_out $tail_err
exit $rc
