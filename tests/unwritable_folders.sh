#!/bin/sh
# Plugin folders that refuse new files, for the end-to-end tests of a plugin
# folder the user cannot write: made before the tests, removed after them.
# Under Wine as root no access right holds, so the folders are made
# unwritable below Wine: with the Linux immutable flag, or, where that is not
# permitted (a file system without it), by mounting each folder read-only
# over itself. Only when neither works does a file "not-possible" tell the
# tests to skip, and the test command lists them as skipped.
#   unwritable_folders.sh setup DIR KALIMO.dll
#   unwritable_folders.sh cleanup DIR
# KALIMO_UNWRITABLE_WAY names the ways to try (default "immutable mount";
# "none" shows what the tests do where neither is permitted).
set -u
dir=$2
folders="$dir/startup $dir/unload $dir/nojournal"

release() {
  [ -d "$dir" ] || return 0
  for f in $folders; do
    while mountpoint -q "$f" 2>/dev/null; do umount "$f" 2>/dev/null || break; done
    chattr -i "$f" 2>/dev/null
  done
  rm -rf "$dir"
}

# True when no new file can be made in either folder.
refused() {
  for f in $folders; do
    if touch "$f/probe" 2>/dev/null; then rm -f "$f/probe"; return 1; fi
  done
  return 0
}

immutable() {
  chattr +i $folders 2>/dev/null && refused && return 0
  chattr -i $folders 2>/dev/null
  return 1
}

read_only_mount() {
  for f in $folders; do
    mount --bind "$f" "$f" 2>/dev/null && mount -o remount,bind,ro "$f" 2>/dev/null || { release_mounts; return 1; }
  done
  refused && return 0
  release_mounts
  return 1
}

release_mounts() {
  for f in $folders; do
    while mountpoint -q "$f" 2>/dev/null; do umount "$f" 2>/dev/null || break; done
  done
}

case $1 in
  setup)
    release
    mkdir -p $folders || exit 1
    for f in $folders; do cp "$3" "$f/KALIMO.dll" || exit 1; done
    printf '[Age Field (Mode Switch)]\r\nModeResetAfterTCRestart=0\r\nModeResetWhenDirChanged=0\r\n\r\n[Everything]\r\nUseEverything=0\r\n' \
      >"$dir/unload/Kalimo.ini" || exit 1
    printf '[Process Directories]\r\nDateJournal=0\r\n\r\n[Everything]\r\nUseEverything=0\r\n' \
      >"$dir/nojournal/Kalimo.ini" || exit 1
    way=${KALIMO_UNWRITABLE_WAY:-immutable mount}
    case " $way " in *" immutable "*) immutable && { echo "unwritable by the immutable flag"; exit 0; } ;; esac
    case " $way " in *" mount "*) read_only_mount && { echo "unwritable by a read-only mount"; exit 0; } ;; esac
    echo "neither the immutable flag nor a read-only mount is permitted here" | tee "$dir/not-possible"
    ;;
  cleanup)
    release
    ;;
  *)
    exit 2
    ;;
esac
