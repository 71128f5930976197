#!/usr/bin/env bash
# Runs the Windows build's tests under Wine: the Win32 platform and driver tests and the DLL
# tables (ctest of the build), the end-to-end suite with zemhost.exe, and the comparison of the
# Linux and the Windows build on the demo. Usage: windows-tests.sh [WINDOWS_BUILD [LINUX_BUILD]]
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build/windows-x86}
linuxBuild=${2:-build/linux-x64}
source scripts/wine-env.sh

WineEnsureInstalled || exit 1
WineUse "$build" || exit 1
# The wine server outlives the programs; end it however this script ends.
trap WineStop EXIT

failed=()
RunPart() {
  local name=$1
  shift
  local t0=$SECONDS
  if "$@"; then
    echo "== windows $name: passed, $((SECONDS - t0)) s"
  else
    echo "== windows $name: FAILED, $((SECONDS - t0)) s"
    failed+=("$name")
  fi
}

RunEndToEnd() {
  local script ok=0 found=0
  for script in tests/e2e/*.sh; do
    [ -f "$script" ] || continue
    found=1
    echo "-- $script"
    ZEMHOST="wine $root/$build/zemhost.exe" bash "$script" || ok=1
  done
  [ $found = 1 ] || { echo "no end-to-end scripts in tests/e2e"; return 1; }
  return $ok
}

RunPart "platform, driver and tables (ctest)" ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
RunPart "end-to-end" RunEndToEnd
if [ -x tests/compare/compare.sh ]; then
  RunPart "Linux and Wine comparison" tests/compare/compare.sh "$linuxBuild" "$build"
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "windows tests failed: ${failed[*]}"
  exit 1
fi
echo "windows tests passed"
