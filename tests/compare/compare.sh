#!/usr/bin/env bash
# The same scenario with zemhost on the Linux build and with zemhost.exe under Wine on the
# Windows build must give the same output and the same driver log, line for line:
#   compare.sh LINUX_BUILD WINDOWS_BUILD
# The scenario is the demo's gate list and initialization file on the demo plant with every
# live value fixed at its starting value, three cycles with the demo's two writes after the
# first. Line ends and timestamps are normalized; the two version lines, which carry each
# build's own date and time, are left out.
set -uo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 LINUX_BUILD WINDOWS_BUILD" >&2
  exit 64
fi
root=$(cd "$(dirname "$0")/../.." && pwd)
linuxBuild=$(cd "$1" 2>/dev/null && pwd)
windowsBuild=$(cd "$2" 2>/dev/null && pwd)
for program in "$linuxBuild/zemhost" "$linuxBuild/librarur.so" "$windowsBuild/zemhost.exe" "$windowsBuild/RARUR.DLL"; do
  [ -f "$program" ] || { echo "FAIL: $program is not built" >&2; exit 1; }
done
source "$root/scripts/wine-env.sh"
WineUse "$windowsBuild" || exit 1

instance=60
work=$(mktemp -d "${TMPDIR:-/tmp}/rarur-compare.XXXXXX")
trap 'rm -rf "$work"; rm -f "/dev/shm/SEMZEMPH$instance"' EXIT

# One working directory per side, each with the demo's files and its own card.
Prepare() {
  local dir=$work/$1
  mkdir -p "$dir"
  cp "$root/examples/demo/gates.csv" "$dir/"
  cp "$root/examples/demo/RARUR01.INT" "$dir/RARUR$instance.INT"
  sed -E 's/^( *)live = \{ *kind = "[a-z]+", *low = ([-0-9.]+),.*\}$/\1value = \2/' \
    "$root/examples/demo/cifsim.toml" >"$dir/plant.toml"
  if grep -Eq '^\s*live\s*=' "$dir/plant.toml"; then
    echo "the demo plant has a live value this script cannot fix:" >&2
    grep -En '^\s*live\s*=' "$dir/plant.toml" >&2
    return 1
  fi
}

# Runs the scenario in a side's directory: out, err, log and status.
Run() {
  local side=$1
  shift
  (
    cd "$work/$side" || exit 2
    CIFSIM_PLANT=plant.toml CIFSIM_NAMESPACE="compare-$side-$$" CIFSIM_STATE_DIR=state "$@" -i "$instance" --timeout 100 \
      --log log.raw scan gates.csv --cycles 3 --interval 100 --write setpoint=1400 --write status_bit4=0 \
      >out.raw 2>err.raw
    echo $? >status
  )
}

# CR LF to LF, times and dates to fixed words, response times (and the column widths they set)
# too, the version lines dropped.
Normalize() {
  tr -d '\r' <"$1" |
    sed -E 's/[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]+)?Z/TIME/g;
            s/(Date +: )[0-9]{8}/\1DATE/;
            s/[0-9]+(\.[0-9]+)?(\/[0-9]+(\.[0-9]+)?)* ms/N ms/g; s/   OVERRAN: .*$//; s/  +/  /g' |
    grep -Ev '^(TIME )?\[32\] (RARUR> Talvor Profibus driver 32 bit version |RarUR : ProfiBus driver,)Version '
}

Prepare linux && Prepare windows || exit 1
Run linux "$linuxBuild/zemhost" --driver "$linuxBuild/librarur.so" &
linuxPid=$!
Run windows wine "$windowsBuild/zemhost.exe" --driver "$windowsBuild/RARUR.DLL" &
wait "$linuxPid"
wait

failures=0
for file in status out.raw err.raw log.raw; do
  Normalize "$work/linux/$file" >"$work/linux.$file"
  Normalize "$work/windows/$file" >"$work/windows.$file"
  if diff -u --label "linux $file" --label "windows $file" "$work/linux.$file" "$work/windows.$file"; then
    echo "ok: $file the same ($(wc -l <"$work/linux.$file") lines)"
  else
    echo "FAIL: $file differs"
    failures=$((failures + 1))
  fi
done
# Same and empty would prove nothing: the scenario must have run on both sides.
for side in linux windows; do
  if [ "$(cat "$work/$side/status")" != 0 ] || ! grep -q 'EndZem() closed CIF driver successfuly' "$work/$side/log.raw" ||
     [ "$(grep -c '^cycle [0-9] of 3' "$work/$side/out.raw")" -ne 3 ]; then
    echo "FAIL: the scenario did not run through on $side (status $(cat "$work/$side/status"))"
    failures=$((failures + 1))
  fi
done
echo "$failures failed"
[ "$failures" -eq 0 ]
