# Shared set-up of the project's scripts: packages, the private Wine prefix
# and the virtual display. Sourced, not run.

KALIMO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
KALIMO_PACKAGES=(cmake ninja-build g++ clang libclang-rt-14-dev googletest
  mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 xvfb xauth procps ccache)

log() { printf '== %s\n' "$*" >&2; }

# A failing step says where it failed instead of ending the script silently.
trap 'log "failed at ${BASH_SOURCE[0]}:${LINENO}: ${BASH_COMMAND}"' ERR

# Installs the packages that are missing (needs root and Debian's registry).
kalimo_install_deps() {
  local missing=()
  for p in "${KALIMO_PACKAGES[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    log "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

KALIMO_XVFB_PID=""

# Starts Xvfb on a free display unless a working one is set.
kalimo_display_up() {
  local d=${DISPLAY:-}
  d=${d#*:}
  d=${d%%.*}
  if [ -n "$d" ] && [ -e "/tmp/.X11-unix/X$d" ]; then return 0; fi
  local n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  KALIMO_XVFB_PID=$!
  export DISPLAY=":$n"
  for _ in $(seq 1 50); do
    [ -e "/tmp/.X11-unix/X$n" ] && return 0
    sleep 0.1
  done
  log "Xvfb did not start on :$n"
  return 1
}

kalimo_display_down() {
  if [ -n "$KALIMO_XVFB_PID" ]; then
    kill "$KALIMO_XVFB_PID" 2>/dev/null || true
    wait "$KALIMO_XVFB_PID" 2>/dev/null || true
    KALIMO_XVFB_PID=""
  fi
}

# A private 64-bit prefix under the build folder. The wineserver, Wine's own
# services and one windowed keep-alive program are started up front with their
# output on /dev/null: started by the first test instead, they would hold
# CTest's output pipe open and slow every test down.
kalimo_wine_up() {
  export WINEPREFIX="$KALIMO_ROOT/build/wineprefix"
  export WINEARCH=win64
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  kalimo_display_up
  mkdir -p "$WINEPREFIX"
  # Answers 2 when a wineserver already runs for this prefix, which is fine.
  wineserver -p </dev/null >/dev/null 2>&1 || true
  if [ ! -f "$WINEPREFIX/.kalimo-ready" ]; then
    log "preparing the Wine prefix (first run takes a while)"
    wineboot -i </dev/null >/dev/null 2>&1 || true
    # A crash must end the process with a backtrace, not wait on a hidden dialog.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
    touch "$WINEPREFIX/.kalimo-ready"
  else
    wineboot </dev/null >/dev/null 2>&1 || true
  fi
  kalimo_network_drive
  (wine notepad.exe </dev/null >/dev/null 2>&1 &)
}

# Drive N: of the prefix is a network drive over build/network-drive, so that
# tests see a folder whose drive type differs from that of the path leading
# to it (through a symbolic link). Wine takes drive types from the registry
# when its services start, so they are started again once after the change.
kalimo_network_drive() {
  export KALIMO_NETWORK_DRIVE="N:"
  local target="$KALIMO_ROOT/build/network-drive"
  mkdir -p "$target"
  if [ "$(readlink "$WINEPREFIX/dosdevices/n:" 2>/dev/null)" = "$target" ] && [ -f "$WINEPREFIX/.kalimo-network-drive" ]; then
    return 0
  fi
  ln -sfn "$target" "$WINEPREFIX/dosdevices/n:"
  wine reg add 'HKLM\Software\Wine\Drives' /v n: /t REG_SZ /d network /f </dev/null >/dev/null 2>&1
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  wineserver -p </dev/null >/dev/null 2>&1 || true
  wineboot </dev/null >/dev/null 2>&1 || true
  touch "$WINEPREFIX/.kalimo-network-drive"
}

kalimo_wine_down() {
  wineserver -k >/dev/null 2>&1 || true
  kalimo_display_down
}

kalimo_build() {
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" "$@"
}
