#!/usr/bin/env bash
# Figures of zemhost bridge, run by hand (not in the suite): a plant of 100 gates whose values
# change at every read, on the simulated bus at 12 Mbit/s, read as fast as the bus allows and
# published to a mosquitto of its own; a subscriber takes every message with its arrival time.
#   bridge_figures.sh BUILD_DIR DECODER_DIR SECONDS [STORE_SIZE [INTERVAL_MS]]
# Prints values per second, latency from the read to the subscriber (p50, p99, max), the
# bridge's processor time per 1000 values a second, its resident memory over the run, then the
# store filling while the broker is away (with STORE_SIZE, default 64K).
set -u
BUILD=$(realpath "$1")
export SPARKPLUG_MODULES
SPARKPLUG_MODULES=$(realpath "$2")/node_modules
SECONDS_RUN=$3
STORE_SIZE=${4:-64K}
INTERVAL=${5:-1}
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d /tmp/bridge-figures.XXXXXX)
cd "$WORK" || exit 2
PIDS=()
trap 'for p in "${PIDS[@]}"; do kill -KILL "$p" 2>/dev/null; done; rm -rf "$WORK"' EXIT

{
  echo '[board]'
  echo 'baud_rate = 12000000'
  echo '[[station]]'
  echo 'cr = 1'
  for i in $(seq 1 100); do
    echo '  [[station.object]]'
    echo "  index = $((100 + i))"
    echo '  type = "uint16"'
    echo '  live = { kind = "counter", low = 0, high = 65535, period_ms = 1 }'
  done
} >plant.toml
printf 'CARD=0\nSWAP=0\nCONVERT=1\nA = 1, 7, N, 0, 1\n' >RARUR01.INT
{
  echo 'name,address,type,count'
  for i in $(seq 1 100); do printf 'g%03d,A6%03d00,,\n' "$i" $((100 + i)); done
} >gates.csv
export CIFSIM_PLANT=plant.toml CIFSIM_NAMESPACE="figures-$$" CIFSIM_STATE_DIR="$WORK/state"

# The same reads by zemhost scan into /dev/null, for the processor time the reads alone take
# (the simulated card spins through waits shorter than its wake margin, as a 47 us read is).
TICKS=$(getconf CLK_TCK)
"$BUILD/zemhost" --driver "$BUILD/librarur.so" -q scan gates.csv --interval "$INTERVAL" --format csv -o /dev/null &
SCAN=$!
PIDS+=($SCAN)
sleep 7   # the board's bring-up
scan0=$(awk '{print $14 + $15}' /proc/$SCAN/stat)
sleep 20
scan1=$(awk '{print $14 + $15}' /proc/$SCAN/stat)
kill -INT "$SCAN"
wait "$SCAN"
scanShare=$(echo "($scan1 - $scan0) / $TICKS / 20" | bc -l)

PORT=$((20000 + RANDOM % 40000))
# The broker sends to the subscriber without waiting to fill segments, as the bridge does.
printf 'listener %s 127.0.0.1\nallow_anonymous true\nuser %s\nset_tcp_nodelay true\n' "$PORT" "$(id -un)" >mosquitto.conf
mosquitto -c mosquitto.conf 2>broker.err &
PIDS+=($!)
BROKER=$!
sleep 0.5
mosquitto_sub -h 127.0.0.1 -p "$PORT" -t 'spBv1.0/#' -F '%U %t %x' >capture 2>/dev/null &
PIDS+=($!)
sleep 0.3
"$BUILD/zemhost" --driver "$BUILD/librarur.so" -q bridge gates.csv --broker "mqtt://127.0.0.1:$PORT" --group fig \
  --node n --interval "$INTERVAL" --store bridge.store --store-size "$STORE_SIZE" 2>bridge.err &
BRIDGE=$!
PIDS+=($BRIDGE)
# The board's bring-up first; then the run is measured from the births on.
until grep -q NBIRTH capture 2>/dev/null; do sleep 0.2; done
cpu0=$(awk '{print $14 + $15}' /proc/$BRIDGE/stat)
start=$(date +%s.%N)
rss=()
for ((t = 0; t < SECONDS_RUN; t += 10)); do
  rss+=("$(awk '/VmRSS/ {print $2}' /proc/$BRIDGE/status)")
  sleep $((SECONDS_RUN - t < 10 ? SECONDS_RUN - t : 10))
done
cpu1=$(awk '{print $14 + $15}' /proc/$BRIDGE/stat)
# Per thread: the scan's (reads, and the bridge's encoding and store writes between them), the
# bridge's session, libmosquitto's network thread.
threads=$(for t in /proc/$BRIDGE/task/*; do
  printf '%s=%.2f ' "$(tr ' ' _ <"$t/comm")" "$(awk -v hz="$TICKS" '{print ($14 + $15) / hz}' "$t/stat")"
done)
end=$(date +%s.%N)
rss+=("$(awk '/VmRSS/ {print $2}' /proc/$BRIDGE/status)")

# Arrival time and the decoded payload of each data message after the births.
awk -v from="$start" -v to="$end" '$1 >= from && $1 <= to && $2 ~ /DDATA/ {print $1, $2, $3}' capture >window
cut -d' ' -f1 window >arrivals
cut -d' ' -f2- window | node "$HERE/sparkplug_codec.js" decode >decoded.jsonl
paste -d' ' arrivals <(jq -c '[.metrics[].timestamp]' decoded.jsonl) |
  awk '{ gsub(/[\[\]]/, "", $2); n = split($2, t, ","); for (i = 1; i <= n; ++i) printf "%.3f\n", $1 * 1000 - t[i] }' |
  sort -n >latency
values=$(wc -l <latency)
seconds=$(echo "$end - $start" | bc -l)
rate=$(echo "$values / $seconds" | bc -l)
cpu=$(echo "($cpu1 - $cpu0) / $TICKS" | bc -l)
p() { awk -v q="$1" '{a[NR] = $1} END {i = int(NR * q); if (i < 1) i = 1; print a[i]}' latency; }
printf 'run            %.0f s, 100 gates, 12 Mbit/s, --interval %s\n' "$seconds" "$INTERVAL"
printf 'values         %d published and delivered, %.0f values/s, %d data messages\n' "$values" "$rate" "$(wc -l <window)"
printf 'latency        read to subscriber: p50 %s ms, p99 %s ms, max %s ms\n' "$(p 0.5)" "$(p 0.99)" "$(tail -n 1 latency)"
printf 'cpu            %.2f s of %.0f s: %.1f %% of a core, %.2f %% of a core per 1000 values/s\n' "$cpu" "$seconds" \
  "$(echo "100 * $cpu / $seconds" | bc -l)" "$(echo "100 * $cpu / $seconds / ($rate / 1000)" | bc -l)"
printf 'cpu of a scan  the same reads by zemhost scan writing CSV records to /dev/null: %.1f %% of a core\n' \
  "$(echo "100 * $scanShare" | bc -l)"
printf 'cpu by thread  seconds since the bridge started: %s\n' "$threads"
printf 'memory (RSS)   every 10 s, kB: %s\n' "${rss[*]}"

# The store when full: the broker away for 20 s, the bridge reading on.
kill -TERM "$BROKER"
wait "$BROKER" 2>/dev/null
sleep 20
size=$(stat -c %s bridge.store)
mosquitto -c mosquitto.conf 2>>broker.err &
PIDS+=($!)
sleep 5
kill -INT "$BRIDGE"
wait "$BRIDGE"
printf 'store          bound %s, file %d bytes after 20 s away\n' "$STORE_SIZE" "$size"
printf '               %d "store is full" lines; ' "$(grep -c "store is full" bridge.err)"
grep "store is full" bridge.err | tail -n 1
grep -E "stored messages follow" bridge.err | tail -n 1 | sed 's/^/               /'
tail -n 200 capture | grep NDATA | tail -n 1 | cut -d' ' -f2- | node "$HERE/sparkplug_codec.js" decode |
  jq -c '{topic, metrics: [.metrics[] | {alias, value}]}' | sed 's/^/               last node data: /'
