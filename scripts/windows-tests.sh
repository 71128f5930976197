#!/usr/bin/env bash
# Runs the Windows build's tests under Wine: the Win32 platform and driver tests and the DLL
# tables (ctest of the build), the end-to-end suite with zemhost.exe, and the comparison of the
# Linux and the Windows build on the demo.
#   windows-tests.sh [WINDOWS_BUILD [LINUX_BUILD...]]
# The Windows build defaults to build/windows-x86; the comparison runs against each Linux build
# given, by default those of build/linux-x64 and build/linux-x86 that exist.
set -uo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build/windows-x86}" && pwd) || exit 1
shift $(( $# > 0 ? 1 : 0 ))
linuxBuilds=("$@")
if [ ${#linuxBuilds[@]} -eq 0 ]; then
  for dir in build/linux-x64 build/linux-x86; do [ -f "$dir/zemhost" ] && linuxBuilds+=("$dir"); done
fi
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

# The end-to-end cases of tests/e2e with zemhost.exe and RARUR.DLL, in parallel as ctest runs
# them on Linux (each pays the driver's five-second bring-up).
RunEndToEnd() {
  local cases name status=0 logs="$build/e2e-logs"
  cases=$(bash tests/e2e/e2e.sh --list)
  [ -n "$cases" ] || { echo "no end-to-end cases in tests/e2e/e2e.sh"; return 1; }
  mkdir -p "$logs"
  declare -A pids
  for name in $cases; do
    bash tests/e2e/e2e.sh "wine $build/zemhost.exe" "$build" "$name" >"$logs/$name.log" 2>&1 &
    pids[$name]=$!
  done
  for name in $cases; do
    if wait "${pids[$name]}"; then
      echo "   e2e $name: passed"
    else
      echo "   e2e $name: FAILED"
      sed 's/^/      /' "$logs/$name.log"
      status=1
    fi
  done
  return $status
}

RunPart "platform, driver and tables (ctest)" ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
RunPart "end-to-end" RunEndToEnd
[ ${#linuxBuilds[@]} -gt 0 ] || { echo "no Linux build to compare with"; failed+=("comparison"); }
for linuxBuild in "${linuxBuilds[@]}"; do
  RunPart "comparison with $linuxBuild" tests/compare/compare.sh "$linuxBuild" "$build"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "windows tests failed: ${failed[*]}"
  exit 1
fi
echo "windows tests passed"
