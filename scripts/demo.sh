#!/usr/bin/env bash
# Builds KALIMO.dll and shows what its columns say about FOLDER, through the
# host imitation under Wine, with the stand-in search service indexing FOLDER
# so that the size columns show folder sizes. Without FOLDER a small sample
# tree is made.
# Usage: scripts/demo.sh [FOLDER] [kalimo_host options and steps...]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$KALIMO_ROOT"

kalimo_install_deps
trap kalimo_wine_down EXIT
kalimo_build windows --target kalimo_host kalimo_evstub >/dev/null
kalimo_wine_up

folder=${1:-}
[ $# -gt 0 ] && shift
holder=()
if [ -z "$folder" ]; then
  folder="$KALIMO_ROOT/build/demo-tree"
  rm -rf "$folder"
  mkdir -p "$folder/src/old" "$folder/docs" "$folder/_build"
  now=$(date +%s)
  stamp() { touch -d "@$((now - $2))" "$1"; }
  echo "readme" >"$folder/readme.txt";        stamp "$folder/readme.txt" 45
  echo "notes" >"$folder/notes.md";            stamp "$folder/notes.md" $((45 * 60))
  echo "main" >"$folder/src/main.cpp";         stamp "$folder/src/main.cpp" $((3 * 3600))
  echo "old" >"$folder/src/old/legacy.c";      stamp "$folder/src/old/legacy.c" $((400 * 86400))
  echo "report" >"$folder/docs/report.pdf";    stamp "$folder/docs/report.pdf" $((2 * 86400))
  echo "log" >"$folder/_build/out.log";        stamp "$folder/_build/out.log" $((11 * 86400))
  echo "hidden" >"$folder/.hidden.cfg";        stamp "$folder/.hidden.cfg" $((21 * 86400))
  echo "ro" >"$folder/readonly.dat";           stamp "$folder/readonly.dat" $((200 * 86400))
  echo "open" >"$folder/held-open.db";         stamp "$folder/held-open.db" 5
  # src agrees with its content; docs says a month although its report is two
  # days old, and _build says an hour although nothing in it is newer than
  # eleven days: the freshness columns move those two folder dates.
  stamp "$folder/src/old" $((400 * 86400)); stamp "$folder/src" $((3 * 3600))
  stamp "$folder/docs" $((30 * 86400));     stamp "$folder/_build" 3600
  # Windows attributes through Wine: hidden and read-only.
  wine cmd /c attrib +h "$(winepath -w "$folder/.hidden.cfg")" </dev/null >/dev/null 2>&1 || true
  wine cmd /c attrib +r "$(winepath -w "$folder/readonly.dat")" </dev/null >/dev/null 2>&1 || true
  # Held open without sharing while the panel is shown, for the "Locked" column.
  holder=(--hold "$(winepath -w "$folder/held-open.db")")
  if [ $# -eq 0 ]; then
    # The directory notification and its panel, then the panel again: in the
    # first, "Age (Update Dirs)" and "Update Dirs Only" of a folder show what
    # the host got at once ("calculating", the folder's own date) and, after
    # the arrow, what it got when it asked again from its background thread;
    # the second panel's "Age" shows the folder dates now on disk.
    set -- --first list panel
    dates() { for d in docs _build src; do printf '  %-7s %s\n' "$d" "$(date -r "$folder/$d" '+%Y-%m-%d %H:%M')"; done; }
    echo "Folder dates on disk before:"; dates
    trap 'echo "Folder dates on disk after:"; dates; kalimo_wine_down' EXIT
  fi
fi

# The plugin in a folder of its own, with the settings file a user gets: the
# plugin writes its own at its first load (here one that only loads and
# unloads it), and the demo then turns on folder sizes from the search
# service, the one key it changes.
plugin_dir="$KALIMO_ROOT/build/demo-plugin"
host="$KALIMO_ROOT/build/windows/tools/host/kalimo_host.exe"
mkdir -p "$plugin_dir"
rm -f "$plugin_dir/Kalimo.ini"
cp "$KALIMO_ROOT/build/windows/src/plugin/dll/KALIMO.dll" "$plugin_dir/"
wine "$host" --dll "$(winepath -w "$plugin_dir/KALIMO.dll")" "$(winepath -w "$plugin_dir")" unload </dev/null >/dev/null
LC_ALL=C sed -i 's/^UseEverythingSize=0\r$/UseEverythingSize=1\r/' "$plugin_dir/Kalimo.ini"
if ! LC_ALL=C grep -q '^UseEverythingSize=1' "$plugin_dir/Kalimo.ini"; then
  log "the plugin wrote no settings file with UseEverythingSize in $plugin_dir"
  exit 1
fi

# The stand-in service over the folder; its traffic goes to a log, commands
# go in through a pipe ("quit" ends it).
stub_log="$KALIMO_ROOT/build/demo-evstub.log"
stub_in="$KALIMO_ROOT/build/demo-evstub.in"
rm -f "$stub_log" "$stub_in"
mkfifo "$stub_in"
wine "$KALIMO_ROOT/build/windows/tools/evstub/kalimo_evstub.exe" --log "$(winepath -w "$stub_log")" \
  "$(winepath -w "$folder")" <"$stub_in" >/dev/null 2>&1 &
stub_pid=$!
exec 3>"$stub_in"
for _ in $(seq 1 300); do
  grep -qs -e "ready class=" -e "not starting" "$stub_log" && break
  sleep 0.1
done
grep -s -e "index: " -e "not starting" "$stub_log" | sed 's/^/stand-in service: /' >&2 || true

wine "$host" --dll "$(winepath -w "$plugin_dir/KALIMO.dll")" "${holder[@]}" "$(winepath -w "$folder")" "$@" </dev/null

echo quit >&3
exec 3>&-
wait "$stub_pid" || true
rm -f "$stub_in"
echo "stand-in service: queries answered: $(grep -c "query from=" "$stub_log" || true); its traffic: $stub_log" >&2
