#!/usr/bin/env bash
# zemhost bridge against a real mosquitto, its messages decoded by npm's sparkplug-payload.
#   bridge_test.sh ZEMHOST BUILD_DIR STATION_SWITCH DECODER_DIR CASE
#   bridge_test.sh --list
# Each case has a broker of its own on a free loopback port (its own config, and for the
# security case TLS with certificates made here and a password file), a working directory, an
# instance number and a simulator namespace of its own, so that the cases run in parallel.
set -u
CASES=(sequence:CaseSequence commands:CaseCommands broker_restart:CaseBrokerRestart
  kill_restart:CaseKillRestart store_full:CaseStoreFull next_server:CaseNextServer security:CaseSecurity)
if [ "${1:-}" = "--list" ]; then
  for entry in "${CASES[@]}"; do echo "${entry%%:*}"; done
  exit 0
fi
if [ $# -ne 5 ]; then
  echo "usage: $0 ZEMHOST BUILD_DIR STATION_SWITCH DECODER_DIR CASE" >&2
  exit 64
fi
ZEMHOST=$(realpath "$1")
LIBDIR=$(realpath "$2")
SWITCH=$(realpath "$3")
export SPARKPLUG_MODULES
SPARKPLUG_MODULES=$(realpath "$4")/node_modules
CASE=$5
HERE=$(cd "$(dirname "$0")" && pwd)
CODEC="$HERE/sparkplug_codec.js"
DRIVER="$LIBDIR/librarur.so"
# Instance numbers no other test of the same build takes: 80 to 86 (x86-64), 70 to 76 (i686),
# the numbers the end-to-end cases take in the other build (the entry tests hold the 40s and
# 50s, the integration tests some of the 60s).
if [ "$(od -An -tu1 -j4 -N1 "$DRIVER" 2>/dev/null | tr -d ' ')" = "1" ]; then INSTANCE_BASE=70; else INSTANCE_BASE=80; fi
INTERVAL=200

failures=0
Fail() {
  echo "FAIL [$CASE] $*" >&2
  failures=$((failures + 1))
}

Fixture() {
  INSTANCE=$((INSTANCE_BASE + $1))
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/zemhost-bridge-$CASE.XXXXXX")
  trap Cleanup EXIT
  cp "$HERE/../e2e/plant.toml" "$WORK/plant.toml"
  cp "$HERE/../e2e/rarur.int" "$WORK/$(printf 'RARUR%02d.INT' "$INSTANCE")"
  cp "$HERE/gates.csv" "$WORK/gates.csv"
  cd "$WORK" || exit 2
  export CIFSIM_PLANT=plant.toml
  export CIFSIM_NAMESPACE="bridge-$CASE-$$"
  export CIFSIM_STATE_DIR="$WORK/state"
  GROUP=plant
  NODE="node-$CASE"
}

Cleanup() {
  local pid
  for pid in ${BRIDGE:-} ${SUBSCRIBER:-} ${BROKER:-} ${SECOND_SUBSCRIBER:-} ${SECOND_BROKER:-}; do
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  if [ "$failures" -ne 0 ]; then
    for f in bridge.err broker/log messages.jsonl; do
      [ -f "$WORK/$f" ] && { echo "--- $f" >&2; tail -n 30 "$WORK/$f" >&2; }
    done
  fi
  if [ -n "${BRIDGE_TEST_KEEP:-}" ]; then echo "kept $WORK" >&2; else rm -rf "$WORK"; fi
  rm -f "/dev/shm/$(printf 'SEMZEMPH%02d' "$INSTANCE")"
}

# StartBroker [PORT]: a mosquitto of the case's own, on a free loopback port (PORT to start it
# again where it was). Its sessions outlive a restart, so that the subscriber misses nothing.
# BROKER_EXTRA holds further lines of its config.
StartBroker() {
  local dir=${BROKER_DIR:-$WORK/broker}
  mkdir -p "$dir"
  local attempt port
  for attempt in $(seq 1 20); do
    port=${1:-$((20000 + RANDOM % 40000))}
    {
      echo "per_listener_settings true"
      # Started by root, mosquitto would become the user mosquitto, who cannot write here.
      echo "user $(id -un)"
      echo "listener $port 127.0.0.1"
      echo "allow_anonymous true"
      echo "${BROKER_EXTRA:-}"
      echo "persistence true"
      echo "persistence_location $dir/"
      echo "queue_qos0_messages true"
      echo "log_dest file $dir/log"
      echo "log_type all"
    } >"$dir/mosquitto.conf"
    : >>"$dir/log"
    local mark
    mark=$(wc -l <"$dir/log")
    mosquitto -c "$dir/mosquitto.conf" 2>>"$dir/stderr" &
    BROKER=$!
    local i
    for i in $(seq 1 100); do
      if ! kill -0 "$BROKER" 2>/dev/null; then break; fi
      if tail -n +"$((mark + 1))" "$dir/log" | grep -q "running"; then
        PORT=$port
        return 0
      fi
      sleep 0.05
    done
    kill -KILL "$BROKER" 2>/dev/null
    wait "$BROKER" 2>/dev/null
    [ -n "${1:-}" ] && sleep 0.2
  done
  Fail "mosquitto did not start: $(tail -n 3 "$dir/log" "$dir/stderr")"
  exit 1
}

StopBroker() {
  kill -TERM "$BROKER" 2>/dev/null
  wait "$BROKER" 2>/dev/null
  BROKER=
}

# Everything under spBv1.0/ as "TOPIC HEX" lines into capture, with a session that the broker
# keeps across its restart (QoS 1).
Subscribe() {
  mosquitto_sub -h 127.0.0.1 -p "${SUB_PORT:-$PORT}" -i "sub-$CASE-$$" -c -q 1 -t 'spBv1.0/#' -F '%t %x' >capture 2>sub.err &
  SUBSCRIBER=$!
  WaitFor 5 "grep -q 'SUBSCRIBE from sub-$CASE-$$\|Received SUBSCRIBE from sub-$CASE' broker/log" "the subscriber's subscription"
}

# WaitFor SECONDS COMMAND WHAT; gives up at once when the bridge has ended.
WaitFor() {
  local until=$((SECONDS + $1))
  while [ $SECONDS -lt $until ]; do
    if eval "$2"; then return 0; fi
    if [ -n "${BRIDGE:-}" ] && ! kill -0 "$BRIDGE" 2>/dev/null; then
      Fail "the bridge ended while waiting for $3"
      return 1
    fi
    sleep 0.1
  done
  Fail "waited $1 s for $3"
  return 1
}

# Decodes what the node sent (not the commands the case sent it) into messages.jsonl, one JSON
# object a message. The broker delivers at least once: a message it had sent the subscriber
# without its acknowledgement when it stopped comes again after its restart, and is taken once.
Decode() {
  grep -vE '^spBv1\.0/[^/]+/(NCMD|DCMD)/' capture | awk '!seen[$0]++' | node "$CODEC" decode >messages.jsonl ||
    Fail "the decoder failed"
}

# Count TOPIC_KIND: messages whose topic holds it (after Decode).
CountMessages() {
  Decode
  jq -s --arg k "$1" '[.[] | select(.topic | contains($k))] | length' messages.jsonl
}

StartBridge() {
  "$ZEMHOST" --driver "$DRIVER" -i "$INSTANCE" --timeout 50 --log driver.log bridge gates.csv \
    --broker "mqtt://127.0.0.1:$PORT" --group "$GROUP" --node "$NODE" --interval "$INTERVAL" --store bridge.store \
    "$@" 2>>bridge.err &
  BRIDGE=$!
}

StopBridge() {
  kill -INT "$BRIDGE" 2>/dev/null
  wait "$BRIDGE"
  BRIDGE_STATUS=$?
  BRIDGE=
}

# Command DEVICE JSON: a DCMD (or, with DEVICE "-", an NCMD) with the payload JSON.
Command() {
  local topic="spBv1.0/$GROUP/DCMD/$NODE/$1"
  [ "$1" = "-" ] && topic="spBv1.0/$GROUP/NCMD/$NODE"
  node "$CODEC" encode "$2" | mosquitto_pub -h 127.0.0.1 -p "${SUB_PORT:-$PORT}" -t "$topic" -q 1 -s ||
    Fail "mosquitto_pub of $topic failed"
}

# Expect DESCRIPTION JQ_FILTER: the filter, run over all messages as one array, gives true.
Expect() {
  local got
  got=$(jq -s "$2" messages.jsonl 2>&1)
  [ "$got" = "true" ] || Fail "$1 (got: $(echo "$got" | head -c 400))"
}

# What every case checks of the messages: each decoded, seq counting on by one from each
# NBIRTH's 0, every data metric's alias born before on its device.
ExpectWellFormed() {
  Expect "every payload decoded" 'all(.[]; has("error") | not)'
  Expect "seq 0 on NBIRTH, then one more per message (mod 256), none on NDEATH" '
    reduce .[] as $m ({ok: true, last: null};
      if ($m.topic | test("/NDEATH/")) then .
      elif ($m.topic | test("/NBIRTH/")) then {ok: (.ok and $m.seq == 0), last: 0}
      else {ok: (.ok and .last != null and $m.seq == ((.last + 1) % 256)), last: $m.seq} end) | .ok'
  Expect "every DDATA alias born in its device's latest DBIRTH" '
    reduce .[] as $m ({ok: true, born: {}};
      ($m.topic | split("/")) as $t |
      if $t[2] == "DBIRTH" then .born[$t[4]] = [$m.metrics[].alias]
      elif $t[2] == "DDATA" then (.born[$t[4]] // []) as $b | .ok = (.ok and all($m.metrics[]; .alias as $a | ($b | index($a)) != null))
      else . end) | .ok'
}

# The sequence: births, data on change only, a station that falls silent and comes back, a rebirth.
CaseSequence() {
  Fixture 0
  StartBroker
  Subscribe
  StartBridge --health-interval 500
  WaitFor 20 '[ "$(CountMessages /DBIRTH/)" -ge 2 ]' "the births"
  sleep 1.5
  "$SWITCH" 3 down || Fail "station_switch 3 down"
  WaitFor 10 '[ "$(CountMessages /DDEATH/)" -ge 1 ]' "CR3's death"
  sleep 0.6
  "$SWITCH" 3 up || Fail "station_switch 3 up"
  WaitFor 10 '[ "$(CountMessages /DBIRTH/'"$NODE"'/CR3)" -ge 2 ]' "CR3's birth again"
  Command - '{"metrics":[{"name":"Node Control/Rebirth","type":"Boolean","value":true}]}'
  WaitFor 10 '[ "$(CountMessages /NBIRTH/)" -ge 2 ]' "the rebirth"
  sleep 0.5
  StopBridge
  [ "$BRIDGE_STATUS" -eq 0 ] || Fail "bridge ended with $BRIDGE_STATUS"
  sleep 0.3
  Decode
  ExpectWellFormed
  Expect "NBIRTH first, with bdSeq and the node controls" '
    .[0].topic == "spBv1.0/plant/NBIRTH/node-sequence" and
    ([.[0].metrics[].name] | index("bdSeq") != null and index("Node Control/Rebirth") != null and index("Node Control/Scan Rate") != null)'
  Expect "DBIRTH of CR1 and CR3 right after, nothing else between" '
    [.[1].topic, .[2].topic] == ["spBv1.0/plant/DBIRTH/node-sequence/CR1", "spBv1.0/plant/DBIRTH/node-sequence/CR3"]'
  # Every datatype of the gate list, as sparkplug-payload reads it.
  Expect "CR1 born with each gate's datatype and value" '
    (.[1].metrics | map({key: .name, value: [.type, .value]}) | from_entries) as $b |
    $b.speed == ["Float", 1234.5] and $b.setpoint == ["Int16", -1350] and $b.parts == ["UInt32", 3000000000] and
    $b.running == ["Boolean", true] and $b.offset == ["Int8", -3] and $b.line_name == ["String", "Line 1 conveyor"] and
    $b["zones[0]"] == ["Int16", 181] and $b["zones[2]"] == ["Int16", -185] and $b["zones[3]"] == ["Int16", 190] and
    $b.level == ["UInt8", 200] and ($b | has("zones[4]") | not) and $b.ticks[0] == "UInt16"'
  Expect "the unit as a property" '(.[1].metrics[] | select(.name == "speed") | .properties.engUnit) == "rpm"'
  Expect "aliases unique across the node" '
    [.[0:3][] | .metrics[].alias] | (length == (unique | length))'
  Expect "DDATA of CR1 carries only the changing counter" '
    ([.[1].metrics[] | select(.name == "ticks") | .alias][0]) as $ticks |
    [.[] | select(.topic | endswith("/DDATA/node-sequence/CR1")) | .metrics[].alias] | length > 3 and all(. == $ticks)'
  Expect "the silent station: its metric null with bad quality and the reason, then DDEATH" '
    (map(.topic) | index("spBv1.0/plant/DDEATH/node-sequence/CR3")) as $d |
    .[$d - 1].topic == "spBv1.0/plant/DDATA/node-sequence/CR3" and
    (.[$d - 1].metrics[0] | .isNull == true and .properties.Quality == 0 and (.properties.Reason | length > 10))'
  Expect "CR3 born again after its death, with its value" '
    (map(.topic) | index("spBv1.0/plant/DDEATH/node-sequence/CR3")) as $d |
    [.[$d:][] | select(.topic | endswith("/DBIRTH/node-sequence/CR3"))][0].metrics[0] | .name == "db10" and .value == 12.5 and (.isNull | not)'
  Expect "no data of CR3 while it was dead" '
    (map(.topic) | index("spBv1.0/plant/DDEATH/node-sequence/CR3")) as $d |
    ([.[$d:][] | .topic] | index("spBv1.0/plant/DBIRTH/node-sequence/CR3")) as $b |
    [.[$d:$d + $b][] | select(.topic | endswith("/CR3"))] | length == 1'
  Expect "the rebirth: NBIRTH again with the same bdSeq, then each DBIRTH" '
    [.[] | select(.topic | contains("/NBIRTH/"))] as $n |
    ($n | length) == 2 and
    ([$n[].metrics[] | select(.name == "bdSeq") | .value] | .[0] == .[1]) and
    (map(.topic) | (rindex("spBv1.0/plant/NBIRTH/node-sequence")) as $i | .[$i + 1] == "spBv1.0/plant/DBIRTH/node-sequence/CR1")'
  Expect "the health metrics: born with the node, then growing counts of the driver's requests" '
    ([.[0].metrics[] | select(.name == "CR 1/Requests") | .alias][0]) as $a |
    ([.[0].metrics[] | select(.name == "CR 3/Reply p99 us")] | length == 1) and
    ([.[0].metrics[] | select(.name == "Instance/Mutex Waits")] | length == 1) and
    ([.[] | select(.topic | contains("/NDATA/")) | .metrics[] | select(.alias == $a) | .value] | length >= 3 and .[-1] > .[0])'
  Expect "NDEATH at the end with the births' bdSeq" '
    (.[-1].topic == "spBv1.0/plant/NDEATH/node-sequence") and
    (.[-1].metrics[0].value == ([.[0].metrics[] | select(.name == "bdSeq") | .value][0]))'
}

# Commands: a writable gate written and read back; a gate not writable, a value out of range,
# a wrong datatype, a string too long, and a command with one refused metric: refused with
# their reasons, nothing of them written.
CaseCommands() {
  Fixture 1
  StartBroker
  Subscribe
  StartBridge
  WaitFor 20 '[ "$(CountMessages /DBIRTH/)" -ge 2 ]' "the births"
  Command CR1 '{"metrics":[{"name":"setpoint","type":"Int16","value":1400}]}'
  WaitFor 10 'grep -q "setpoint = 1400: written" bridge.err' "the write"
  # By its alias alone, as the birth gave it.
  local alias
  Decode
  alias=$(jq -s '[.[] | select(.topic | endswith("/DBIRTH/node-commands/CR1")) | .metrics[] | select(.name == "setpoint") | .alias][0]' messages.jsonl)
  Command CR1 '{"metrics":[{"alias":'"$alias"',"type":"Int16","value":1400}]}'
  WaitFor 10 '[ "$(grep -c "setpoint = 1400: written" bridge.err)" -ge 2 ]' "the write by alias"
  Command CR1 '{"metrics":[{"name":"speed","type":"Float","value":99.5}]}'
  Command CR1 '{"metrics":[{"name":"setpoint","type":"Int16","value":40000}]}'
  Command CR1 '{"metrics":[{"name":"running","type":"String","value":"yes"}]}'
  Command CR1 '{"metrics":[{"name":"line_name","type":"String","value":"a name longer than sixteen"}]}'
  Command CR1 '{"metrics":[{"name":"setpoint","type":"Int16","value":1500},{"name":"speed","type":"Float","value":2}]}'
  Command CR1 '{"metrics":[{"name":"running","type":"Boolean","value":false}]}'
  WaitFor 10 'grep -q "running = 0: written" bridge.err' "the Boolean write"
  # A write the station does not take: failed, with the driver's reason, and counted.
  "$SWITCH" 3 down || Fail "station_switch 3 down"
  WaitFor 10 '[ "$(CountMessages /DDEATH/)" -ge 1 ]' "CR3's death"
  Command CR3 '{"metrics":[{"name":"db10","type":"Float","value":1.5}]}'
  WaitFor 15 'grep -q "command for CR3: db10 = 1.5: failed: " bridge.err' "the failed write"
  "$SWITCH" 3 up || Fail "station_switch 3 up"
  sleep 0.5
  StopBridge
  sleep 0.3
  Decode
  ExpectWellFormed
  grep -q "command for CR1, speed: refused: not writable" bridge.err || Fail "no refusal of the gate that is not writable"
  grep -q "command for CR1, setpoint: refused: .*40000" bridge.err || Fail "no refusal of 40000 for a 16-bit gate"
  grep -q "command for CR1, running: refused: wrong datatype: String for a gate of Boolean" bridge.err ||
    Fail "no refusal of the wrong datatype"
  grep -q "command for CR1, line_name: refused: the string has 26 characters, the gate holds 16" bridge.err ||
    Fail "no refusal of the string too long"
  grep -q "command for CR1, speed: refused: not writable .*(nothing of the command written)" bridge.err ||
    Fail "no refusal of the whole command with one metric refused"
  Expect "setpoint 1400 published after the write, never 1500" '
    ([.[1].metrics[] | select(.name == "setpoint") | .alias][0]) as $a |
    [.[] | select(.topic | endswith("/DDATA/node-commands/CR1")) | .metrics[] | select(.alias == $a) | .value] as $v |
    ($v | index(1400)) != null and ($v | index(1500)) == null'
  Expect "the failed write counted in the node metric" '
    ([.[0].metrics[] | select(.name == "Commands/Failed") | .alias][0]) as $a |
    [.[] | select(.topic | contains("/NDATA/")) | .metrics[] | select(.alias == $a) | .value] | max == 1'
  Expect "the refusals counted in the node metric" '
    ([.[0].metrics[] | select(.name == "Commands/Refused") | .alias][0]) as $a |
    [.[] | select(.topic | contains("/NDATA/")) | .metrics[] | select(.alias == $a) | .value] | max == 5'
  # The station's values, read after the bridge has ended: the written ones changed, the
  # refused ones not.
  "$ZEMHOST" --driver "$DRIVER" -i "$INSTANCE" --timeout 50 -q read A301100 A801000 A101400 AS0200016 >read.out 2>read.err
  grep -qxF "A301100 = 1400" <(sed 's/  */ /g' read.out) || Fail "setpoint on the station: $(cat read.out read.err)"
  grep -qxF "A801000 = 1234.5" <(sed 's/  */ /g' read.out) || Fail "speed changed on the station: $(cat read.out)"
  grep -qxF "A101400 = 0" <(sed 's/  */ /g' read.out) || Fail "running not written: $(cat read.out)"
  grep -qxF 'AS0200016 = "Line 1 conveyor"' <(sed 's/  */ /g' read.out) || Fail "line name changed: $(cat read.out)"
}

# The broker stopped for several cycles and started again: every cycle's values arrive, in
# order, with the time they were read, those of the outage marked historical, after the births.
CaseBrokerRestart() {
  Fixture 2
  StartBroker
  Subscribe
  StartBridge
  WaitFor 20 '[ "$(CountMessages /DBIRTH/)" -ge 2 ]' "the births"
  sleep 1
  local stopped restarted
  StopBroker
  stopped=$(date +%s%3N)
  sleep 2
  restarted=$(date +%s%3N)
  StartBroker "$PORT"
  WaitFor 20 '[ "$(CountMessages /NBIRTH/)" -ge 2 ]' "the births after the restart"
  sleep 1.5
  StopBridge
  sleep 0.3
  Decode
  ExpectWellFormed
  grep -q "connection lost" bridge.err || Fail "the lost connection not said"
  Expect "a new bdSeq after the restart" '
    [.[] | select(.topic | contains("/NBIRTH/")) | .metrics[] | select(.name == "bdSeq") | .value] | length == 2 and .[0] != .[1]'
  # A message the bridge had sent and the broker taken without its acknowledgement reaching the
  # bridge comes twice (at least once): equal times are allowed, a step back or a gap are not.
  Expect "the counter read every cycle, in order, without a gap" '
    ([.[1].metrics[] | select(.name == "ticks") | .alias][0]) as $a |
    [.[] | select(.topic | endswith("/DDATA/node-broker_restart/CR1")) | .metrics[] | select(.alias == $a or .name == "ticks")] |
    [.[].timestamp] as $t | ($t | length) > 15 and
    ([range(1; $t | length) | $t[.] - $t[. - 1]] | all(. >= 0 and . < 3 * '"$INTERVAL"'))'
  Expect "the values read during the outage marked historical, after the new births" "
    (map(.topic) | rindex(\"spBv1.0/plant/NBIRTH/node-broker_restart\")) as \$n |
    [.[] | select(.topic | endswith(\"/DDATA/node-broker_restart/CR1\")) | .metrics[] | select(.timestamp > $stopped + 300 and .timestamp < $restarted)] as \$out |
    (\$out | length) >= 5 and all(\$out[]; .isHistorical == true) and
    ([.[\$n:][] | .metrics[] | select(.timestamp > $stopped + 300 and .timestamp < $restarted)] | length) == (\$out | length)"
  Expect "values read while connected not historical" '
    [.[0:5][] | select(.topic | contains("/DDATA/")) | .metrics[] | select(.isHistorical == true)] | length == 0'
}

# SIGKILL: the broker delivers the death; a bridge that ran while the broker was away and was
# killed keeps its messages, and its next run sends them after births with a new bdSeq.
CaseKillRestart() {
  Fixture 3
  StartBroker
  Subscribe
  StartBridge
  WaitFor 20 '[ "$(CountMessages /DBIRTH/)" -ge 2 ]' "the births"
  kill -KILL "$BRIDGE"
  wait "$BRIDGE" 2>/dev/null
  BRIDGE=
  WaitFor 10 '[ "$(CountMessages /NDEATH/)" -ge 1 ]' "the death the broker sends for the killed bridge"
  StopBroker
  local offlineFrom offlineTo
  offlineFrom=$(date +%s%3N)
  StartBridge
  # Once it has tried the broker (after its first cycle), a few cycles more while it is away.
  WaitFor 20 'grep -q "Connection refused" bridge.err' "the bridge finding no broker"
  sleep 2
  kill -KILL "$BRIDGE"
  wait "$BRIDGE" 2>/dev/null
  BRIDGE=
  offlineTo=$(date +%s%3N)
  StartBroker "$PORT"
  StartBridge
  WaitFor 20 '[ "$(CountMessages /NBIRTH/)" -ge 2 ]' "the births of the next run"
  sleep 1.5
  StopBridge
  sleep 0.3
  Decode
  ExpectWellFormed
  grep -q "messages stored by an earlier run" bridge.err || Fail "the stored messages not said at the start"
  Expect "the first death with the first birth's bdSeq" '
    (map(.topic) | index("spBv1.0/plant/NDEATH/node-kill_restart")) as $d |
    .[$d].metrics[0].value == ([.[0].metrics[] | select(.name == "bdSeq") | .value][0])'
  Expect "a new bdSeq in the next run" '
    [.[] | select(.topic | contains("/NBIRTH/")) | .metrics[] | select(.name == "bdSeq") | .value] | length == 2 and .[0] != .[1]'
  Expect "the killed run's stored messages follow the births, historical, in order" "
    (map(.topic) | rindex(\"spBv1.0/plant/NBIRTH/node-kill_restart\")) as \$n |
    [.[\$n:][] | select(.topic | contains(\"/DDATA/\")) | .metrics[] | select(.timestamp >= $offlineFrom and .timestamp <= $offlineTo)] as \$s |
    (\$s | length) >= 8 and all(\$s[]; .isHistorical == true and .name != null) and
    ([\$s[] | select(.name == \"ticks\") | .timestamp] | . == sort)"
}

# A store too small for the outage: the oldest messages dropped, said in the log and counted in
# the node's metric; the newest kept and sent after the births.
CaseStoreFull() {
  Fixture 5
  StartBroker
  Subscribe
  StopBroker
  StartBridge --store-size 1K
  WaitFor 20 'grep -q "is full" bridge.err' "the full store said"
  sleep 1
  StartBroker "$PORT"
  WaitFor 20 '[ "$(CountMessages /NBIRTH/)" -ge 1 ]' "the births"
  sleep 1
  StopBridge
  sleep 0.3
  Decode
  ExpectWellFormed
  grep -qE "the store bridge.store is full: [0-9]+ oldest message\(s\) dropped" bridge.err || Fail "the drops not said"
  [ "$(grep -c "is full" bridge.err)" -le 3 ] || Fail "the full store said every cycle: $(grep -c "is full" bridge.err) lines"
  Expect "the drops counted in the node's birth" '
    [.[0].metrics[] | select(.name == "Store/Dropped") | .value][0] > 2'
  Expect "the newest kept: historical data up to the births, as much as 1K holds" '
    (.[0].timestamp) as $birth |
    [.[] | select(.topic | contains("/DDATA/")) | .metrics[] | select(.isHistorical == true) | .timestamp] as $h |
    ($h | length) >= 2 and ($h | length) <= 30 and ($h | max) > $birth - 3 * '"$INTERVAL"' and ($h == ($h | sort))'
}

# Next Server: the death on the first broker, then births with a new bdSeq on the second; with
# one broker the command is refused with its reason.
CaseNextServer() {
  Fixture 6
  BROKER_DIR="$WORK/second" StartBroker
  local secondPort=$PORT secondBroker=$BROKER
  SECOND_BROKER=$secondBroker
  mosquitto_sub -h 127.0.0.1 -p "$secondPort" -t 'spBv1.0/#' -F '%t %x' >second.capture 2>/dev/null &
  SECOND_SUBSCRIBER=$!
  StartBroker
  Subscribe
  sleep 0.3
  StartBridge --broker "mqtt://127.0.0.1:$secondPort"
  WaitFor 20 'grep -q "connected to mqtt://127.0.0.1:$PORT" bridge.err' "the first connection"
  sleep 0.5
  Command - '{"metrics":[{"name":"Node Control/Next Server","type":"Boolean","value":true}]}'
  WaitFor 10 'grep -q "connected to mqtt://127.0.0.1:$secondPort" bridge.err' "the second broker's connection"
  sleep 0.5
  StopBridge
  sleep 0.3
  Decode
  Expect "the first broker: one birth, then the death with its bdSeq" '
    ([.[] | select(.topic | contains("/NBIRTH/"))] | length == 1) and
    ([.[] | select(.topic | contains("/NDEATH/")) | .metrics[0].value][0] == ([.[0].metrics[] | select(.name == "bdSeq") | .value][0]))'
  local firstBdSeq secondBdSeq
  firstBdSeq=$(jq -s '[.[0].metrics[] | select(.name == "bdSeq") | .value][0]' messages.jsonl)
  secondBdSeq=$(grep -vE '/(NCMD|DCMD)/' second.capture | node "$CODEC" decode |
    jq -s '[.[] | select(.topic | contains("/NBIRTH/")) | .metrics[] | select(.name == "bdSeq") | .value][0]')
  [ "$secondBdSeq" != "null" ] && [ "$secondBdSeq" != "$firstBdSeq" ] ||
    Fail "births on the second broker with a new bdSeq (first $firstBdSeq, second $secondBdSeq)"
  # With one broker only: refused, with the reason.
  StartBridge
  WaitFor 20 '[ "$(grep -c "connected to" bridge.err)" -ge 3 ]' "the connection with one broker"
  Command - '{"metrics":[{"name":"Node Control/Next Server","type":"Boolean","value":true}]}'
  WaitFor 10 'grep -q "Next Server: refused: only one broker was given" bridge.err' "the refusal"
  StopBridge
}

# TLS with a CA and the broker's name checked, a password from an owner-only file; a password on
# the command line, in a file others can read, or over plain TCP beyond the loopback refused; the
# password never in the log nor in ps.
CaseSecurity() {
  Fixture 4
  local secret="s3cret-$$-pw"
  mkdir tls && (
    cd tls &&
      openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=bridge test CA" 2>/dev/null &&
      openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/CN=localhost" 2>/dev/null &&
      printf 'subjectAltName=DNS:localhost\n' >san.ext &&
      openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile san.ext 2>/dev/null
  ) || Fail "openssl could not make the certificates"
  printf 'operator:%s\n' "$secret" >broker.passwd
  mosquitto_passwd -U broker.passwd || Fail "mosquitto_passwd"
  # The TLS listener with the password file; the case's subscriber takes a plain one of its own.
  local tlsPort=$((20000 + RANDOM % 40000))
  BROKER_EXTRA="listener $tlsPort 127.0.0.1
allow_anonymous false
password_file $WORK/broker.passwd
cafile $WORK/tls/ca.pem
certfile $WORK/tls/server.pem
keyfile $WORK/tls/server.key"
  StartBroker
  Subscribe
  printf '%s\n' "$secret" >pw
  chmod 600 pw

  "$ZEMHOST" --driver "$DRIVER" -i "$INSTANCE" -q bridge gates.csv --broker "mqtts://localhost:$tlsPort" --user operator \
    --password "$secret" >cli.out 2>cli.err
  [ $? -eq 64 ] || Fail "a password on the command line not refused with 64"
  grep -q -- "--password is refused" cli.err || Fail "the refusal does not say why: $(cat cli.err)"
  ! grep -q "$secret" cli.out cli.err || Fail "the refusal shows the password"

  cp pw pw.open && chmod 644 pw.open
  "$ZEMHOST" --driver "$DRIVER" -i "$INSTANCE" -q bridge gates.csv --broker "mqtts://localhost:$tlsPort" --user operator \
    --password-file pw.open >open.out 2>open.err
  [ $? -eq 64 ] && grep -q "group or others may read it" open.err || Fail "a password file others can read not refused: $(cat open.err)"

  "$ZEMHOST" --driver "$DRIVER" -i "$INSTANCE" -q bridge gates.csv --broker "mqtt://192.0.2.1:1883" --user operator \
    --password-file pw >plain.out 2>plain.err
  [ $? -eq 64 ] && grep -q "a password over plain TCP to a broker beyond this machine is refused" plain.err ||
    Fail "a password over plain TCP beyond the loopback not refused: $(cat plain.err)"

  # By its address the broker's certificate (made for localhost only) does not match: no connection.
  "$ZEMHOST" --driver "$DRIVER" -i "$INSTANCE" --timeout 50 --log driver.log bridge gates.csv \
    --broker "mqtts://127.0.0.1:$tlsPort" --group "$GROUP" --node mismatch --interval "$INTERVAL" --store mismatch.store \
    --ca-file tls/ca.pem --user operator --password-file pw --cycles 20 2>mismatch.err
  Decode
  [ "$(jq -s '[.[] | select(.topic == "spBv1.0/plant/NBIRTH/mismatch")] | length' messages.jsonl)" -eq 0 ] ||
    Fail "connected to a broker whose certificate names another host"
  grep -q "host name verification failed" mismatch.err || Fail "the certificate's mismatch not said: $(cat mismatch.err)"

  : >bridge.err
  "$ZEMHOST" --driver "$DRIVER" -i "$INSTANCE" --timeout 50 --log driver.log bridge gates.csv \
    --broker "mqtts://localhost:$tlsPort" --group "$GROUP" --node "$NODE" --interval "$INTERVAL" --store bridge.store \
    --ca-file tls/ca.pem --user operator --password-file pw 2>>bridge.err &
  BRIDGE=$!
  WaitFor 20 '[ "$(CountMessages /NBIRTH/)" -ge 1 ]' "the births over TLS with the password"
  ps -ww -eo args >ps.out
  grep -q "bridge gates.csv" ps.out || Fail "ps does not show the bridge"
  ! grep -q "$secret" ps.out || Fail "the password shows in ps"
  StopBridge
  sleep 0.3
  Decode
  Expect "births over TLS" '[.[] | select(.topic == "spBv1.0/plant/NBIRTH/node-security")] | length == 1'

  # A wrong password: the broker refuses, the bridge says so, without the password.
  printf 'wrong-%s\n' "$secret" >pw.wrong && chmod 600 pw.wrong
  : >wrong.err
  ZEMHOST_MQTT_PASSWORD="" "$ZEMHOST" --driver "$DRIVER" -i "$INSTANCE" --timeout 50 --log driver.log bridge gates.csv \
    --broker "mqtts://localhost:$tlsPort" --group "$GROUP" --node wrong --interval "$INTERVAL" --store wrong.store \
    --ca-file tls/ca.pem --user operator --password-file pw.wrong --cycles 8 2>>wrong.err
  grep -q "refused the connection" wrong.err || Fail "a wrong password not said: $(cat wrong.err)"
  # The password from the environment.
  ZEMHOST_MQTT_PASSWORD="$secret" "$ZEMHOST" --driver "$DRIVER" -i "$INSTANCE" --timeout 50 --log driver.log bridge gates.csv \
    --broker "mqtts://localhost:$tlsPort" --group "$GROUP" --node fromenv --interval "$INTERVAL" --store env.store \
    --ca-file tls/ca.pem --user operator --cycles 8 2>>bridge.err
  Decode
  Expect "births with the password from the environment" '[.[] | select(.topic == "spBv1.0/plant/NBIRTH/fromenv")] | length == 1'
  for f in bridge.err wrong.err mismatch.err driver.log broker/log; do
    ! grep -q "$secret" "$f" || Fail "the password shows in $f"
  done
}

for entry in "${CASES[@]}"; do
  if [ "${entry%%:*}" = "$CASE" ]; then
    "${entry#*:}"
    [ "$failures" -eq 0 ] && echo "ok [$CASE]"
    exit $((failures > 0))
  fi
done
echo "unknown case: $CASE" >&2
exit 64
