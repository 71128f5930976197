# Wine for the Windows build's tests, sourced by windows-tests.sh and wine-run.sh.
# A prefix of its own under the build directory, 32-bit, quiet, and without the Mono and Gecko
# installers that would otherwise prompt on the first start.

# Installs Wine for 32-bit programs from Debian's packages when it is missing.
WineEnsureInstalled() {
  if command -v wine >/dev/null 2>&1 && dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; then
    return 0
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "Wine for 32-bit programs is missing" >&2
    echo "run: sudo dpkg --add-architecture i386 && sudo apt-get update && sudo apt-get install -y wine wine32" >&2
    return 1
  fi
  dpkg --add-architecture i386
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends wine wine32
}

# Points Wine at the prefix of the given build directory; creates the prefix once.
WineUse() {
  local build
  build=$(cd "$1" && pwd)
  export WINEPREFIX="$build/wineprefix"
  export WINEARCH=win32
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  [ -f "$WINEPREFIX/system.reg" ] && return 0
  # Tests started in parallel on a fresh build would otherwise boot the prefix twice at once.
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot -i >/dev/null 2>&1 || { echo "wineboot failed for $WINEPREFIX" >&2; exit 1; }
      # wineboot returns before the registry is written out; the server's end flushes it.
      wineserver -w
    fi
  ) 9>"$build/wineprefix.lock"
}

# The Windows form of a Linux path (Wine maps drive Z: to /).
WinePath() {
  local path
  path=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
  path=${path//\//\\}
  printf 'Z:%s\n' "$path"
}

# Adds Linux directories, separated by ':', to the DLL search path of Windows programs.
WineAddDllDirs() {
  local dir list=${WINEPATH:-}
  local IFS=:
  for dir in $1; do
    [ -n "$dir" ] || continue
    list="${list:+$list;}$(WinePath "$dir")"
  done
  export WINEPATH="$list"
}

WineStop() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k >/dev/null 2>&1
  return 0
}
