#!/bin/sh
# Plugin folders that refuse new files, for the end-to-end tests of a plugin
# folder the user cannot write: made before the tests, removed after them.
# Under Wine as root no access right holds, so the Linux immutable flag
# stands in; where it cannot be set, a file "not-possible" tells the tests
# to skip.
#   unwritable_folders.sh setup DIR KALIMO.dll
#   unwritable_folders.sh cleanup DIR
set -u
dir=$2
release() { [ -d "$dir" ] && chattr -i "$dir/startup" "$dir/unload" "$dir/nojournal" 2>/dev/null; rm -rf "$dir"; }
case $1 in
  setup)
    release
    mkdir -p "$dir/startup" "$dir/unload" "$dir/nojournal" || exit 1
    for d in startup unload nojournal; do cp "$3" "$dir/$d/KALIMO.dll" || exit 1; done
    printf '[Age Field (Mode Switch)]\r\nModeResetAfterTCRestart=0\r\nModeResetWhenDirChanged=0\r\n\r\n[Everything]\r\nUseEverything=0\r\n' \
      >"$dir/unload/Kalimo.ini" || exit 1
    printf '[Process Directories]\r\nDateJournal=0\r\n\r\n[Everything]\r\nUseEverything=0\r\n' \
      >"$dir/nojournal/Kalimo.ini" || exit 1
    if chattr +i "$dir/startup" "$dir/unload" "$dir/nojournal" 2>/dev/null && ! touch "$dir/startup/probe" 2>/dev/null; then
      exit 0
    fi
    chattr -i "$dir/startup" "$dir/unload" "$dir/nojournal" 2>/dev/null
    rm -f "$dir/startup/probe"
    echo "chattr +i is not permitted here" >"$dir/not-possible"
    ;;
  cleanup)
    release
    ;;
  *)
    exit 2
    ;;
esac
