#!/usr/bin/env bash
# Builds what the demo needs (linux-x64: the driver, the simulated card, the host runtime and
# zemhost) and runs the demo plant in one zemhost process: a few cycles of live values, one
# write after the first cycle and its read-back in the next.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
source scripts/setup.sh
EnsurePackages

cmake --preset linux-x64 >/dev/null
cmake --build --preset linux-x64 --target zemhost rarur cif32 talpro cifsim
build="$root/build/linux-x64"
log="$build/demo-driver.log"
: > "$log"

cat <<INTRO

== RARUR demo: three simulated PROFIBUS stations behind a simulated CIF card
   plant      examples/demo/cifsim.toml  (CR 1 FMS, CR 2 FMS Philips, CR 3 FDL Siemens)
   instance   examples/demo/RARUR01.INT
   gates      examples/demo/gates.csv
   The first read brings the board up, which takes the driver's five-second pause.
   After cycle 1 zemhost writes setpoint = 1400 and clears status bit 4; cycle 2 on shows them.
   The plant keeps what was written, as a real one does; the demo starts it afresh.

INTRO

cd examples/demo
# The card finds cifsim.toml here by itself, so the commands below work the same typed by hand.
"$build/cifsim" reset >/dev/null
status=0
"$build/zemhost" --timeout 100 --log "$log" \
  scan gates.csv --cycles 4 --interval 1000 --write setpoint=1400 --write status_bit4=0 || status=$?

echo
echo "== zemhost exited with status $status; the driver's log went to $log:"
grep -E "Talvor|Timeout set|Init file|Board Information|EndZem" "$log" | sed 's/^/   /'
cat <<NEXT

== Try next (in examples/demo; the plant keeps the setpoint written above):
   cd examples/demo
   $build/zemhost -q read A301100 AO00_SPEED:float   # setpoint 1400, speed
   $build/zemhost state                       # each station probed: up, down, not answering
   $build/zemhost shell                       # one instance: read, write, watch, state, help
   $build/cifsim status                       # which plant, which kept values (cifsim reset forgets them)
   $build/zemhost -q scan gates.csv --cycles 20 --interval 500 --format wide -o trend.csv
   $build/zemhost plot trend.csv -o trend.png    # the trend as a picture (gnuplot)
NEXT
exit "$status"
