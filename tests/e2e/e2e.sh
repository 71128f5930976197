#!/usr/bin/env bash
# End-to-end tests: zemhost as a process, the real driver library, the simulated card.
#   e2e.sh "ZEMHOST COMMAND" LIBDIR CASE
# The command is split into words, so a prefix can stand before it, as in
# "wine build/windows-x86/zemhost.exe". LIBDIR holds the driver (librarur.so or RARUR.DLL;
# E2E_DRIVER overrides the path). Each case runs in a temporary directory of its own with the
# fixture's initialization file and plant, its own instance number and its own simulator
# namespace, so that the cases can run in parallel (E2E_INSTANCE_BASE moves the instance
# numbers, for two suites running at once). Output line ends are taken without CR.
set -u
if [ $# -ne 3 ]; then
  echo "usage: $0 \"ZEMHOST COMMAND\" LIBDIR CASE" >&2
  exit 64
fi
read -r -a ZEMHOST <<<"$1"
# The cases run in directories of their own: words naming files here are made absolute.
for i in "${!ZEMHOST[@]}"; do
  if [ -e "${ZEMHOST[$i]}" ]; then ZEMHOST[$i]="$(cd "$(dirname "${ZEMHOST[$i]}")" && pwd)/$(basename "${ZEMHOST[$i]}")"; fi
done
LIBDIR=$(cd "$2" && pwd)
CASE=$3
HERE=$(cd "$(dirname "$0")" && pwd)
if [ -n "${E2E_DRIVER:-}" ]; then DRIVER=$E2E_DRIVER
elif [ -f "$LIBDIR/RARUR.DLL" ]; then DRIVER="$LIBDIR/RARUR.DLL"
else DRIVER="$LIBDIR/librarur.so"; fi

# The instance mutex is a machine-wide object whose layout differs between 32- and 64-bit
# builds, so each width takes instance numbers of its own (Windows builds too, apart from the
# numbers the Windows platform tests hold).
if [ -n "${E2E_INSTANCE_BASE:-}" ]; then INSTANCE_BASE=$E2E_INSTANCE_BASE
elif [ "${DRIVER##*.}" != "so" ]; then INSTANCE_BASE=60
elif [ "$(od -An -tu1 -j4 -N1 "$DRIVER" 2>/dev/null | tr -d ' ')" = "1" ]; then INSTANCE_BASE=80
else INSTANCE_BASE=70; fi
# The monitor's case watches an instance of its own, outside the ranges of the others.
MONITOR_INSTANCE=${E2E_MONITOR_INSTANCE:-$((96 + (INSTANCE_BASE - 60) / 10 % 3))}

failures=0
Fail() {
  echo "FAIL [$CASE] $*" >&2
  failures=$((failures + 1))
}

# A working directory with RARURnn.INT for the instance and the plant; a second argument
# gives the instance number itself.
Fixture() {
  INSTANCE=${2:-$((INSTANCE_BASE + $1))}
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/zemhost-e2e-$CASE.XXXXXX")
  trap Cleanup EXIT
  cp "$HERE/plant.toml" "$WORK/plant.toml"
  cp "$HERE/rarur.int" "$WORK/$(printf 'RARUR%02d.INT' "$INSTANCE")"
  cd "$WORK" || exit 2
  export CIFSIM_PLANT=plant.toml
  export CIFSIM_NAMESPACE="e2e-$CASE-$$"
}

# The working directory, and on POSIX the instance mutex's shared-memory object, which
# outlives the processes that used it.
Cleanup() {
  # A scan left running by a case that was cut short (a test timeout) must not outlive it.
  local pid
  for pid in ${BACKGROUND:-} ${MONITOR:-}; do
    if kill -0 "$pid" 2>/dev/null; then
      kill -INT "$pid" 2>/dev/null
      sleep 2
      kill -KILL "$pid" 2>/dev/null
    fi
  done
  rm -rf "$WORK"
  if [ "${DRIVER##*.}" = "so" ]; then rm -f "/dev/shm/$(printf 'SEMZEMPH%02d' "$INSTANCE")"; fi
}

# Runs zemhost on the fixture; leaves STATUS, and the output in out and err.
Zem() {
  rm -f log.raw
  "${ZEMHOST[@]}" --driver "$DRIVER" -i "$INSTANCE" --timeout 50 --log log.raw "$@" >out.raw 2>err.raw
  STATUS=$?
  tr -d '\r' <out.raw >out
  tr -d '\r' <err.raw >err
  if [ -f log.raw ]; then tr -d '\r' <log.raw >log; else : >log; fi
}

ExpectStatus() {
  [ "$STATUS" -eq "$1" ] || Fail "exit status $STATUS, expected $1 (after: $2)"
}

# ExpectLine FILE LINE: the file holds the line exactly.
ExpectLine() {
  grep -qxF -- "$2" "$1" || Fail "$1 lacks the line: $2"
}

ExpectNoLine() {
  ! grep -qxF -- "$2" "$1" || Fail "$1 holds the line: $2"
}

ExpectCount() {
  local n
  n=$(grep -cF -- "$2" "$1")
  [ "$n" -eq "$3" ] || Fail "$1 holds '$2' $n times, expected $3"
}

ExpectEnded() {
  ExpectLine log "[32] RARUR> EndZem() exited board successfuly"
  ExpectLine log "[32] RARUR> EndZem() closed CIF driver successfuly"
}

Dump() {
  if [ "$failures" -ne 0 ]; then
    for f in out err log; do [ -f "$f" ] && { echo "--- $f" >&2; tail -n 40 "$f" >&2; }; done
  fi
}

CaseInfo() {
  Fixture 0
  Zem info
  ExpectStatus 0 "info"
  local bits area dashes
  # The area holds an 8-byte mutex handle on 64-bit builds.
  bits=$(od -An -tu1 -j4 -N1 "$DRIVER" 2>/dev/null | tr -d ' ')
  if [ "${DRIVER##*.}" = "so" ] && [ "$bits" = "2" ]; then area=2646; else area=2642; fi
  dashes=$(printf '\u2500%.0s' $(seq 66))
  ExpectLine out "short name  Profibus FMS/FDL (Hilscher)"
  ExpectLine out "area size   $area bytes"
  ExpectLine out "codes       70, 2, 3"
  ExpectLine out "banner"
  ExpectLine out "$(printf '\u250C')$dashes$(printf '\u2510')        "
  ExpectLine out "$(printf '\u2502')  RARUR:  PROFIBUS (FMS, FDL) on Hilscher card    (32 bit driver) $(printf '\u2502')        "
  ExpectLine out "$(printf '\u2514')$dashes$(printf '\u2518')        "
  [ "$(wc -l <out)" -eq 7 ] || Fail "info printed $(wc -l <out) lines, expected 7"
}

CaseRead() {
  Fixture 1
  Zem read A801000 A301100 A701200 A601300 A6013004 A601300F A6013003 A101400 A201500 A401700 A501800 \
    AS0200016 'A303000[8]' 'A503100[8]' 'B601700[64]' C801000 C801004 C301100 'C301100[4]' \
    AO00_SPEED:float AO00_SETPOINT:uint16 A301100:uint16 '$01commstate'
  ExpectStatus 0 "read of every gate kind"
  local w=20 regs
  regs=$(seq -s ', ' 1 64)
  while IFS='|' read -r gate value; do
    ExpectLine out "$(printf '%-*s = %s' "$w" "$gate" "$value")"
  done <<LINES
A801000|1234.5
A301100|-1350
A701200|3000000000
A601300|33008
A6013004|1
A601300F|1
A6013003|0
A101400|1
A201500|-3
A401700|-70000
A501800|200
AS0200016|"Line 1 conveyor"
A303000[8]|[181, 183, -185, 190, 192, 188, 186, 184]
A503100[8]|[1, 2, 4, 8, 16, 32, 64, 128]
B601700[64]|[$regs]
C801000|12.5
C801004|-0.75
C301100|10
C301100[4]|[10, 20, 30, 40]
AO00_SPEED:float|1234.5
AO00_SETPOINT:uint16|64186
A301100:uint16|64186
\$01commstate|1
LINES
  [ "$(wc -l <out)" -eq 23 ] || Fail "read printed $(wc -l <out) lines, expected 23"
  ExpectLine log "[8] RARUR> Parse() 'SPEED' = Idx 000Ah, SubIdx 00h, Type 8"
  ExpectEnded
}

CaseWrite() {
  Fixture 2
  Zem write A301100=1400 A601300=0x1234 A6013004=1 AS0200016='"Hi, there"' 'A303000[8]=1,2,3,4,5,6,7,-8' \
    C801000=-2.25 A201500=-100 '$04commstate=0'
  ExpectStatus 0 "write of several kinds"
  local w=12   # the longest gate text, \$04commstate
  while IFS='|' read -r gate value; do
    ExpectLine out "$(printf '%-*s = %s  written' "$w" "$gate" "$value")"
  done <<LINES
A301100|1400
A601300|4660
A6013004|1
AS0200016|"Hi, there"
A303000[8]|[1, 2, 3, 4, 5, 6, 7, -8]
C801000|-2.25
A201500|-100
\$04commstate|0
LINES
  ExpectEnded

  # The read-back needs the same process: the card starts afresh from the plant with each one.
  cat >gates.csv <<'CSV'
name,address,type,count
setpoint,A301100,,
status,A601300,,
bit4,A6013004,,
bit15,A601300F,,
running,A101400,,
offset,A201500,,
total,A401700,,
level8,A501800,,
parts,A701200,,
line,AS0200016,,
zones,A303000,,8
regs,B601700,uint16,64
level,C801000,,
db11,C301100,,4
speed,AO00_SPEED,float,
flags,A5031000,,8
CSV
  Zem scan gates.csv --cycles 2 --interval 100 --format jsonl --write setpoint=-7 --write status=0xBEEF \
    --write bit15=0 --write running=false --write offset=-128 --write total=-2147483648 --write level8=255 \
    --write parts=4294967295 --write 'line=Hello' --write 'zones=[8,7,6,5,4,3,2,1]' \
    --write "regs=$(seq -s , 101 164)" --write level=-0.5 --write 'db11=-1,-2,-3,-4' --write speed=99.5 \
    --write flags=1,0,1,0,0,1,0,1
  ExpectStatus 0 "scan with writes"
  sed -E 's/^\{"time":"[^"]*",/{/' out >records
  local regs_before regs_after
  regs_before=$(seq -s , 1 64)
  regs_after=$(seq -s , 101 164)
  while IFS='|' read -r cycle name address type value; do
    ExpectLine records "{\"cycle\":$cycle,\"name\":\"$name\",\"address\":\"$address\",\"type\":\"$type\",\"status\":\"ok\",\"value\":$value}"
  done <<LINES
1|setpoint|A301100|int16|-1350
2|setpoint|A301100|int16|-7
1|status|A601300|uint16|33008
2|status|A601300|uint16|16111
1|bit15|A601300F|bool|1
2|bit15|A601300F|bool|0
2|bit4|A6013004|bool|0
1|running|A101400|bool|1
2|running|A101400|bool|0
2|offset|A201500|int8|-128
2|total|A401700|int32|-2147483648
2|level8|A501800|uint8|255
1|parts|A701200|uint32|3000000000
2|parts|A701200|uint32|4294967295
1|line|AS0200016|string|"Line 1 conveyor"
2|line|AS0200016|string|"Hello"
1|zones|A303000|int16[8]|[181,183,-185,190,192,188,186,184]
2|zones|A303000|int16[8]|[8,7,6,5,4,3,2,1]
1|regs|B601700|uint16[64]|[$regs_before]
2|regs|B601700|uint16[64]|[$regs_after]
1|level|C801000|float|12.5
2|level|C801000|float|-0.5
2|db11|C301100|int16[4]|[-1,-2,-3,-4]
2|speed|AO00_SPEED|float|99.5
LINES
  # The 8-bit bit block packs its eight elements into the first byte: 0b10100101.
  grep -qE '^\{"cycle":2,"name":"flags",.*"value":\[165,0,' records || Fail "bit block read-back is not 165, 0, ..."
  ExpectCount err "zemhost: write " 15
  ExpectLine err "zemhost: write flags = 1,0,1,0,0,1,0,1: done"
  ExpectEnded
}

CaseScanCsv() {
  Fixture 3
  cat >gates.csv <<'CSV'
# a tag list as kept in a spreadsheet
name,address,type,count

"speed, motor 1",A801000,float,
ticks,A601600,,
"zones",A303000,,3
line,AS0200016,,
CSV
  Zem scan gates.csv --cycles 3 --interval 300 --format csv
  ExpectStatus 0 "scan as csv"
  ExpectLine out "time,cycle,name,address,type,status,value,reason"
  [ "$(wc -l <out)" -eq 13 ] || Fail "csv has $(wc -l <out) lines, expected a header and 12 records"
  local stamp='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z'
  [ "$(grep -cE "^$stamp,[123]," out)" -eq 12 ] || Fail "records without an ISO 8601 UTC time in ms"
  cut -d, -f2- out >records
  for cycle in 1 2 3; do
    ExpectLine records "$cycle,\"speed, motor 1\",A801000,float,ok,1234.5,"
    ExpectLine records "$cycle,zones,A303000,int16[3],ok,\"[181, 183, -185]\","
    ExpectLine records "$cycle,line,AS0200016,string,ok,\"\"\"Line 1 conveyor\"\"\","
  done
  # The live counter moves between cycles.
  local ticks
  ticks=$(grep -E '^[123],ticks,' records | cut -d, -f6 | sort -un | wc -l)
  [ "$ticks" -eq 3 ] || Fail "the live counter shows $ticks distinct values over 3 cycles"
  ExpectEnded
}

CaseScanJsonl() {
  Fixture 4
  cat >gates.csv <<'CSV'
name,address,type,count
speed,A801000,,
offline,D301000,,
state4,$04commstate,,
CSV
  Zem scan gates.csv --cycles 2 --interval 100 --format jsonl --write state4=0
  # The offline station fails the first cycle; marked down, it is refused without a request.
  ExpectStatus 2 "scan as jsonl with an offline station"
  [ "$(wc -l <out)" -eq 6 ] || Fail "jsonl has $(wc -l <out) records, expected 6"
  grep -qE '^\{"time":"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z","cycle":1,' out ||
    Fail "records without an ISO 8601 UTC time in ms"
  sed -E 's/^\{"time":"[^"]*",/{/' out >records
  ExpectLine records '{"cycle":1,"name":"speed","address":"A801000","type":"float","status":"ok","value":1234.5}'
  ExpectLine records '{"cycle":1,"name":"offline","address":"D301000","type":"int16","status":"error","value":null,"reason":"RARUR> Error in send request msg.f=128 (ALI_CNT_ERROR) (10 attempts)"}'
  ExpectLine records '{"cycle":1,"name":"state4","address":"$04commstate","type":"control","status":"ok","value":1}'
  ExpectLine records '{"cycle":2,"name":"offline","address":"D301000","type":"int16","status":"refused","value":null,"reason":"refused by the driver, without a message"}'
  ExpectLine records '{"cycle":2,"name":"state4","address":"$04commstate","type":"control","status":"ok","value":0}'
  ExpectLine err "zemhost: write state4 = 0: done"
  ExpectEnded
}

CaseRefused() {
  Fixture 5
  Zem read X301005 A301100 'A303000[119]' AS0200099 'AS0200016[2]' AO00_SPEED:int16
  ExpectStatus 1 "read with refused gates"
  ExpectLine out "A301100 = -1350"
  ExpectLine err "zemhost: X301005: refused: RARUR> Parse() COMM REF 'X' not defined in .int file"
  ExpectLine err "zemhost: A303000[119]: refused: RARUR> BlockParse() fail, total size exceeds 236"
  ExpectLine err "zemhost: AS0200099: refused: RARUR> Parse() str gate len must be <= 80 chars"
  ExpectLine err "zemhost: AS0200016[2]: refused: RARUR> BlockParse() STR gt not allowed as block"
  ExpectLine err "zemhost: AO00_SPEED:int16: refused: RARUR> SingleParse() gt type should be FLOAT"

  cat >gates.csv <<'CSV'
name,address,type,count
good,A301100,,
bad,X301005,,
CSV
  Zem scan gates.csv --cycles 3 --interval 100
  ExpectStatus 1 "scan with a refused gate"
  # Listed once with the driver's reason, whatever the number of cycles.
  ExpectCount out "X301005" 1
  ExpectLine out "bad (X301005) refused: RARUR> Parse() COMM REF 'X' not defined in .int file"
  ExpectCount out "cycle " 3
  ExpectEnded
}

CaseStationFails() {
  Fixture 6
  Zem read D301000 A301100
  ExpectStatus 2 "read from a station that is not connected"
  ExpectLine out "A301100 = -1350"
  ExpectLine err "zemhost: D301000: error: RARUR> Error in send request msg.f=128 (ALI_CNT_ERROR) (10 attempts)"
  ExpectLine log "[32] RarUR> Fail to send req retry 9"
  ExpectEnded

  Zem state
  ExpectStatus 0 "state"
  ExpectLine out "CR   LETTER PROTOCOL FORMAT   STATE"
  ExpectLine out "1    A      FMS      plain    up"
  ExpectLine out "2    B      FMS      Philips  up"
  ExpectLine out "3    C      FDL      Siemens  up"
  ExpectLine out "4    D      FMS      plain    down"
  Zem state 4 9
  ExpectStatus 0 "state of a CR the file does not define"
  ExpectLine out "4    D      FMS      plain    down"
  ExpectLine out "9    -      -        -        down (not defined in $(printf 'RARUR%02d.INT' "$INSTANCE"))"
  # With an error in the file the driver runs on its defaults, and so does the table.
  printf 'CARD=0\nA = 1, 7, N, 0, 1\nD = 4 7 N\n' >"$(printf 'RARUR%02d.INT' "$INSTANCE")"
  Zem state
  ExpectStatus 0 "state on the driver's defaults"
  grep -qxE "3    C      FMS      plain    (up|down)" out || Fail "state does not show the default CR 3"
  ExpectCount out "4    " 0
  # Marking a CR down to bring the board up sends nothing to its station.
  ExpectNoLine log "[32] RARUR> Error in send request msg.f=128 (ALI_CNT_ERROR)"
}

CaseExitStatus() {
  Fixture 7
  "${ZEMHOST[@]}" --driver "$DRIVER" -i "$INSTANCE" --timeout 15 read A301100 >out.raw 2>err.raw
  STATUS=$?
  tr -d '\r' <err.raw >err
  ExpectStatus 64 "--timeout 15"
  ExpectLine err "zemhost: --timeout must be a multiple of 10 from 0 to 3600000"
  Zem read AO00_SPEED
  ExpectStatus 64 "object-name gate without type"
  ExpectLine err "zemhost: gate AO00_SPEED: an object-name gate needs its type, for example AO00_SPEED:float"
  Zem read A301100:double
  ExpectStatus 64 "unknown type"
  ExpectLine err "zemhost: gate A301100:double: unknown type 'double' (bool, int8, uint8, int16, uint16, int32, uint32, float, string)"
  Zem read 'A303000[0]'
  ExpectStatus 64 "block of 0"
  Zem write A301100
  ExpectStatus 64 "write without a value"
  ExpectLine err "zemhost: 'A301100' is not GATE=VALUE"
  Zem warmstart 100
  ExpectStatus 64 "warm start of CR 100"
  Zem frobnicate
  ExpectStatus 64 "unknown command"
  ExpectLine err "zemhost: unknown command 'frobnicate' (info, read, write, scan, warmstart, state, monitor)"
  # A typo is named as a command, with the gates after it left out of the message.
  Zem raed A301100
  ExpectStatus 64 "mistyped command"
  ExpectLine err "zemhost: unknown command 'raed'; did you mean 'read'? (info, read, write, scan, warmstart, state, monitor)"
  Zem read --timout 50 A301100
  ExpectStatus 64 "mistyped option"
  ExpectLine err "zemhost: unknown option '--timout'; did you mean '--timeout'?"
  Zem read 'A303000[8'
  ExpectStatus 64 "block count without its bracket"
  ExpectLine err "zemhost: gate A303000[8: '[' without ']'"
  Zem scan missing.csv --cycles 0
  ExpectStatus 64 "--cycles 0"
  ExpectLine err "zemhost: --cycles: Value 0 not in range 1 to 1000000000"
  # The driver would answer done for a CR it does not know; nothing is loaded or started.
  Zem warmstart 9
  ExpectStatus 1 "warm start of a CR the file does not define"
  ExpectLine err "zemhost: warm start of CR 9: refused: $(printf 'RARUR%02d.INT' "$INSTANCE") defines CRs 1, 2, 3, 4"
  [ ! -s log ] || Fail "the warm start of an undefined CR started the driver"
  Zem --help
  ExpectStatus 0 "--help"
  grep -q "Subcommands:" out || Fail "--help shows no commands"
  Zem scan missing.csv --cycles 1
  ExpectStatus 64 "missing gate list"
  ExpectLine err "zemhost: cannot open gate list missing.csv"
  Zem scan . --cycles 1
  ExpectStatus 64 "a directory for the gate list"
  grep -qxE "zemhost: cannot (open|read) gate list \." err || Fail "no message for a gate list that is a directory"
  "${ZEMHOST[@]}" --driver "$WORK/no-such-driver" info >out 2>err
  STATUS=$?
  ExpectStatus 2 "a driver that cannot be loaded"
  grep -q "^zemhost: cannot use the driver: " err || Fail "no message for a driver that cannot be loaded"

  # Without --log the driver's log goes to standard error with its level; -q hides it. A
  # comm-state gate is read from the driver's table, without the board.
  "${ZEMHOST[@]}" --driver "$DRIVER" -i "$INSTANCE" --timeout 50 read '$01commstate' >out.raw 2>err.raw
  STATUS=$?
  tr -d '\r' <out.raw >out
  tr -d '\r' <err.raw >err
  ExpectStatus 0 "read of a comm-state gate"
  ExpectLine out '$01commstate = 1'
  ExpectLine err "[32] RARUR> Timeout set to 50 msec"
  ExpectLine err "[32] RARUR> EndZem() error DevExitBoard(), rc= 4294967295"
  "${ZEMHOST[@]}" --driver "$DRIVER" -i "$INSTANCE" --timeout 50 -q read '$01commstate' >out.raw 2>err.raw
  STATUS=$?
  tr -d '\r' <out.raw >out
  ExpectStatus 0 "read of a comm-state gate with -q"
  ExpectLine out '$01commstate = 1'
  [ ! -s err.raw ] || Fail "-q left the log on standard error"

  # Values that do not fit are refused before anything is sent.
  Zem write A301100=40000 A201500=200 A601300=-1 'A303000[8]=1,2,3' A6013004=2 AS0200016=12345678901234567 \
    C801000=1e999
  ExpectStatus 64 "values that do not fit"
  ExpectLine err "zemhost: A301100: '40000' is outside -32768..32767"
  ExpectLine err "zemhost: A201500: '200' is outside -128..127"
  ExpectLine err "zemhost: A601300: '-1' is outside 0..65535"
  ExpectLine err "zemhost: A303000[8]: the block holds 8 values, 3 given"
  ExpectLine err "zemhost: A6013004: '2' is not a bit value (0 or 1)"
  ExpectLine err "zemhost: AS0200016: the string has 17 characters, the gate holds 16"
  ExpectLine err "zemhost: C801000: '1e999' is outside the float range (-3.4e38..3.4e38)"
  [ ! -s out ] || Fail "values that do not fit were written"
  # Nothing reached the card, so the board was never brought up: the end says so.
  ExpectLine log "[32] RARUR> EndZem() error DevExitBoard(), rc= 4294967295"
  ExpectLine log "[32] RARUR> EndZem() error DevCloseDriver(), rc= 4294967295"

  # A write value that cannot be used ends the scan before its first cycle.
  cat >gates.csv <<'CSV'
name,address,type,count
setpoint,A301100,,
CSV
  Zem scan gates.csv --cycles 2 --interval 100 --write setpoint=abc
  ExpectStatus 64 "scan with a write value that is not a number"
  ExpectLine err "zemhost: --write setpoint=abc: 'abc' is not an integer"
  [ ! -s out ] || Fail "the scan ran with a write value it cannot use"

  # Without its initialization file the driver runs on its defaults; -q or --log would hide
  # the only line that says so.
  local init
  init=$(printf 'RARUR%02d.INT' "$INSTANCE")
  mv "$init" aside.int
  Zem read '$01commstate'
  ExpectStatus 0 "read without the initialization file"
  ExpectLine err "zemhost: the driver starts with its defaults (CRs 1 to 3 as A, B, C: FMS, plain): RARUR> File $init not found."
  printf 'CARD=0\nSWAP=0\nA = 1, 7, N, 0, 1\nB = 2 7 P\n' >"$init"
  Zem read '$01commstate'
  ExpectStatus 0 "read with an error in the initialization file"
  ExpectLine err "zemhost: the driver starts with its defaults (CRs 1 to 3 as A, B, C: FMS, plain): RARUR> ERROR in File $init in Line 4.(arg cnt)"
  mv aside.int "$init"
  Zem read '$01commstate'
  ExpectCount err "defaults" 0
}

# Runs zemhost with ARGS in the background, sends Ctrl-C once the instance has started (the
# board's bring-up is then under way), and collects its status, output and log.
InterruptOnceStarted() {
  rm -f log.raw
  "${ZEMHOST[@]}" --driver "$DRIVER" -i "$INSTANCE" --timeout 50 --log log.raw "$@" \
    >out.raw 2>err.raw &
  BACKGROUND=$!
  local waited=0
  until grep -q "Timeout set to" log.raw 2>/dev/null || [ $waited -ge 300 ]; do sleep 0.1; waited=$((waited + 1)); done
  kill -INT "$BACKGROUND"
  wait "$BACKGROUND"
  STATUS=$?
  BACKGROUND=
  tr -d '\r' <out.raw >out
  tr -d '\r' <err.raw >err
  tr -d '\r' <log.raw >log
}

CaseInterrupt() {
  Fixture 8
  cat >gates.csv <<'CSV'
name,address,type,count
ticks,A601600,,
CSV
  "${ZEMHOST[@]}" --driver "$DRIVER" -i "$INSTANCE" --timeout 50 --log log.raw scan gates.csv --interval 200 \
    --format jsonl >out.raw 2>err.raw &
  BACKGROUND=$!
  local pid=$BACKGROUND waited=0
  until [ -s out.raw ] || [ $waited -ge 300 ]; do sleep 0.1; waited=$((waited + 1)); done
  [ -s out.raw ] || Fail "no record within 30 s"
  kill -INT "$pid"
  wait "$pid"
  STATUS=$?
  BACKGROUND=
  tr -d '\r' <out.raw >out
  tr -d '\r' <err.raw >err
  tr -d '\r' <log.raw >log
  ExpectStatus 0 "Ctrl-C during an endless scan"
  ExpectEnded
  tail -n 1 out | grep -qE '^\{"time":.*"name":"ticks".*\}$' || Fail "the last record is not complete"

  # Ctrl-C during the board's bring-up: that read finishes, the next is not done, the
  # instance is ended, and the status says the work was cut short.
  InterruptOnceStarted read A301100 A801000
  ExpectStatus 130 "Ctrl-C during a read of two gates"
  ExpectLine err "zemhost: interrupted: the rest was not done; the instance was ended"
  ExpectLine out "A301100 = -1350"
  ExpectCount out "A801000" 0
  ExpectEnded

  # Ctrl-C during an endless scan's first cycle: nothing was done, and the status says so.
  cat >two.csv <<'CSV'
name,address,type,count
ticks,A601600,,
speed,A801000,,
CSV
  InterruptOnceStarted scan two.csv --format jsonl
  ExpectStatus 130 "Ctrl-C during the first cycle of an endless scan"
  ExpectCount out '"name":"speed"' 0
  ExpectLine err "zemhost: interrupted: the rest was not done; the instance was ended"
  ExpectEnded

  # A reader that goes away ends an endless scan the same way.
  rm -f log.raw
  "${ZEMHOST[@]}" --driver "$DRIVER" -i "$INSTANCE" --timeout 50 --log log.raw scan gates.csv --interval 100 \
    --format jsonl 2>err.raw | head -n 2 >out
  tr -d '\r' <log.raw >log
  [ "$(wc -l <out)" -eq 2 ] || Fail "head got $(wc -l <out) records"
  ExpectEnded
}

CaseWarmStart() {
  Fixture 9
  Zem warmstart 1
  ExpectStatus 0 "warm start"
  grep -qxE 'warm start of CR 1 done in [0-9]+\.[0-9] s' out || Fail "no warm start line"
  local seconds
  seconds=$(sed -nE 's/^warm start of CR 1 done in ([0-9]+)\.[0-9] s$/\1/p' out)
  # The bring-up pause of 5 s and the warm start's own 2 s.
  [ "${seconds:-0}" -ge 7 ] || Fail "the warm start took ${seconds:-?} s, expected at least 7"
  ExpectLine log "[32] RARUR: WarmStart() Sedning abort to station 1"
  ExpectEnded
}

# The number named $3 in the record of CR $2 of the monitor's JSON line in file $1.
MonitorField() {
  sed -E 's/\{"cr":/\n{"cr":/g' "$1" | grep "^{\"cr\":$2," | sed -nE "s/.*\"$3\":([0-9]+).*/\1/p"
}

FreePort() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' 2>/dev/null ||
    echo $((20000 + RANDOM % 20000))
}

CaseMonitor() {
  Fixture 0 "$MONITOR_INSTANCE"
  local mutex
  mutex=$(printf 'SEMZEMPH%02d' "$INSTANCE")
  Zem monitor --once
  ExpectStatus 1 "monitor of an instance that no process runs"
  ExpectLine err "zemhost: no process runs instance $INSTANCE (no live holder of $mutex)"

  cat >gates.csv <<'CSV'
name,address,type,count
speed,A801000,,
offline,D301000,,
state4,$04commstate,,
CSV
  : >scan.raw
  "${ZEMHOST[@]}" --driver "$DRIVER" -i "$INSTANCE" --timeout 50 -q scan gates.csv --interval 200 --format jsonl \
    --write state4=0 >scan.raw 2>scan.err &
  BACKGROUND=$!
  local waited=0
  until [ "$(grep -c '"name":"speed"' scan.raw)" -ge 3 ] || [ $waited -ge 600 ]; do sleep 0.1; waited=$((waited + 1)); done
  # The speed gate is read once a cycle; the snapshot falls between two counts of its records.
  local before after reads
  before=$(grep -c '"name":"speed"' scan.raw)
  Zem monitor --once --format jsonl
  after=$(grep -c '"name":"speed"' scan.raw)
  ExpectStatus 0 "monitor --once --format jsonl of a running scan ($(cat err))"
  [ "$(wc -l <out)" -eq 1 ] || Fail "monitor --once wrote $(wc -l <out) lines, expected 1"
  reads=$(MonitorField out 1 reads)
  { [ -n "$reads" ] && [ "$reads" -ge "$before" ] && [ "$reads" -le $((after + 1)) ]; } ||
    Fail "CR 1 shows ${reads:-no} reads, the scan had done $before to $after"
  [ "$(MonitorField out 1 positive)" = "$reads" ] || Fail "CR 1: not every read answered positively"
  # The offline station fails all ten tries of the first cycle; then it is marked down and
  # nothing more is sent to it.
  [ "$(MonitorField out 4 reads)" = 10 ] || Fail "CR 4 shows $(MonitorField out 4 reads) reads, expected 10"
  [ "$(MonitorField out 4 retries)" = 9 ] || Fail "CR 4 shows $(MonitorField out 4 retries) retries, expected 9"
  grep -qF '"faults":{"128":10}' out || Fail "CR 4's ten ALI_CNT_ERROR faults are not shown"
  grep -qF '"kind":"fault","code":"f=128","message":"RARUR> Error in send request msg.f=128 (ALI_CNT_ERROR)"' out ||
    Fail "CR 4's last failure is not shown"
  grep -qE '"coldStarts":1,"bringUps":1,"boardsReady":1,' out || Fail "the instance's starts are not shown"

  Zem monitor --once
  ExpectStatus 0 "monitor --once as a table"
  ExpectLine out "   CR  requests   req/s  errors   err/s      p50      p99      max retries stale  last failure"
  grep -qE '^    4        10 .* fault \(f=128\): RARUR> Error in send request msg.f=128 \(ALI_CNT_ERROR\)$' out ||
    Fail "the table has no line for CR 4 with its last failure"
  [ ! -s log ] || Fail "the monitor started the driver"

  local port
  port=$(FreePort)
  "${ZEMHOST[@]}" -i "$INSTANCE" monitor --prometheus "$port" >prometheus.out 2>prometheus.err &
  MONITOR=$!
  waited=0
  until curl -sf "http://127.0.0.1:$port/metrics" >metrics 2>/dev/null || ! kill -0 "$MONITOR" 2>/dev/null ||
    [ $waited -ge 100 ]; do sleep 0.1; waited=$((waited + 1)); done
  if grep -q "has no Prometheus endpoint" prometheus.err; then
    echo "[$CASE] this zemhost has no Prometheus endpoint; its scrape is not tested"
  else
    ExpectLine metrics "rarur_up{instance=\"$INSTANCE\"} 1"
    ExpectLine metrics "rarur_requests_total{instance=\"$INSTANCE\",cr=\"4\",kind=\"read\"} 10"
    ExpectLine metrics "rarur_faults_total{instance=\"$INSTANCE\",cr=\"4\",code=\"128\"} 10"
    ExpectLine metrics "rarur_retries_total{instance=\"$INSTANCE\",cr=\"4\"} 9"
    grep -qE "^rarur_reply_seconds_bucket\{instance=\"$INSTANCE\",cr=\"1\",le=\"\+Inf\"\} [1-9][0-9]*$" metrics ||
      Fail "no reply-time histogram for CR 1"
    # A bare port is served on the loopback alone.
    if command -v ss >/dev/null; then
      ss -ltnH "sport = :$port" | grep -q "127.0.0.1:$port" || Fail "the endpoint is not on 127.0.0.1:$port"
      ss -ltnH "sport = :$port" | grep -vq "127.0.0.1:$port" && Fail "the endpoint listens beyond the loopback"
    fi
    kill -INT "$MONITOR"
    wait "$MONITOR"
    ExpectStatus 0 "the Prometheus endpoint ended by Ctrl-C"
  fi
  MONITOR=

  kill -INT "$BACKGROUND"
  wait "$BACKGROUND"
  BACKGROUND=
  Zem monitor --once
  ExpectStatus 1 "monitor once the scan has ended"
}

case "$CASE" in
  info) CaseInfo ;;
  read) CaseRead ;;
  write) CaseWrite ;;
  scan_csv) CaseScanCsv ;;
  scan_jsonl) CaseScanJsonl ;;
  refused) CaseRefused ;;
  station_fails) CaseStationFails ;;
  exit_status) CaseExitStatus ;;
  interrupt) CaseInterrupt ;;
  warmstart) CaseWarmStart ;;
  monitor) CaseMonitor ;;
  *) echo "unknown case $CASE" >&2; exit 64 ;;
esac
Dump
if [ "$failures" -ne 0 ]; then
  echo "[$CASE] $failures check(s) failed" >&2
  exit 1
fi
echo "[$CASE] passed"
