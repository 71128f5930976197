#!/usr/bin/env bash
# End-to-end tests: zemhost as a process, the real driver library, the simulated card.
#   e2e.sh "ZEMHOST COMMAND" LIBDIR CASE
#   e2e.sh --list             the cases, one a line (ctest and the Windows run take them here)
# The command is split into words, so a prefix can stand before it, as in
# "wine build/windows-x86/zemhost.exe". LIBDIR holds the driver (librarur.so or RARUR.DLL;
# E2E_DRIVER overrides the path). Each case runs in a temporary directory of its own with the
# fixture's initialization file and plant, its own instance number and its own simulator
# namespace, so that the cases can run in parallel (E2E_INSTANCE_BASE moves the instance
# numbers, for two suites running at once). Output line ends are taken without CR.
set -u
# Each case and the function that runs it, in the order they are listed.
CASES=(info:CaseInfo read:CaseRead write:CaseWrite scan_csv:CaseScanCsv scan_jsonl:CaseScanJsonl
  refused:CaseRefused station_fails:CaseStationFails exit_status:CaseExitStatus interrupt:CaseInterrupt
  warmstart:CaseWarmStart logs:CaseLogs plot:CasePlot plot_day:CasePlotDay plot_bad_input:CasePlotBadInput
  conventions:CaseConventions monitor:CaseMonitor table:CaseTable commissioning:CaseCommissioning)
# The cases of a hostile environment (outputs that cannot be written, slow clients, a changing
# shared object, broken libraries) keep a file of their own.
source "$(dirname "$0")/bad_conditions.sh"
if [ "${1:-}" = "--list" ]; then
  for entry in "${CASES[@]}"; do echo "${entry%%:*}"; done
  exit 0
fi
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
# Cases 10 on take a second range: 10 to 14 (64-bit Linux), 15 to 19 (32-bit), 90 to 94
# (Windows); E2E_EXTRA_BASE moves it.
if [ -n "${E2E_EXTRA_BASE:-}" ]; then EXTRA_BASE=$E2E_EXTRA_BASE
elif [ "$INSTANCE_BASE" -eq 60 ]; then EXTRA_BASE=90
elif [ "$INSTANCE_BASE" -eq 80 ]; then EXTRA_BASE=15
else EXTRA_BASE=10; fi
# The monitor's case watches an instance of its own, outside every other test's numbers:
# 98 (64-bit Linux), 99 (32-bit), 59 (Windows).
if [ -n "${E2E_MONITOR_INSTANCE:-}" ]; then MONITOR_INSTANCE=$E2E_MONITOR_INSTANCE
elif [ "$INSTANCE_BASE" -eq 60 ]; then MONITOR_INSTANCE=59
elif [ "$INSTANCE_BASE" -eq 80 ]; then MONITOR_INSTANCE=99
else MONITOR_INSTANCE=98; fi

failures=0
Fail() {
  echo "FAIL [$CASE] $*" >&2
  failures=$((failures + 1))
}

# A working directory with RARURnn.INT for the instance and the plant; a second argument
# gives the instance number itself.
Fixture() {
  if [ -n "${2:-}" ]; then INSTANCE=$2
  elif [ "$1" -lt 10 ]; then INSTANCE=$((INSTANCE_BASE + $1))
  else INSTANCE=$((EXTRA_BASE + $1 - 10)); fi
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/zemhost-e2e-$CASE.XXXXXX")
  trap Cleanup EXIT
  cp "$HERE/plant.toml" "$WORK/plant.toml"
  cp "$HERE/rarur.int" "$WORK/$(printf 'RARUR%02d.INT' "$INSTANCE")"
  cd "$WORK" || exit 2
  export CIFSIM_PLANT=plant.toml
  export CIFSIM_NAMESPACE="e2e-$CASE-$$"
  # The plant's kept values stay within the case.
  export CIFSIM_STATE_DIR="$WORK/state"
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
  if [ -n "${TMUX_SOCKET:-}" ]; then tmux -L "$TMUX_SOCKET" kill-server 2>/dev/null; fi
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
  TakeLog
}

STAMP='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z'

# The driver's log as --log wrote it, each line after its time in ISO 8601 UTC, into log
# without the times.
TakeLog() {
  if [ ! -f log.raw ]; then : >log; return; fi
  tr -d '\r' <log.raw >log.stamped
  local unstamped
  unstamped=$(grep -cvE "^$STAMP \[[0-9]+\] " log.stamped)
  [ "$unstamped" -eq 0 ] || Fail "$unstamped line(s) of the --log file without their time: $(grep -vE "^$STAMP " log.stamped | head -n 1)"
  sed -E "s/^$STAMP //" log.stamped >log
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

# Moves a scan's statistics records (CSV rows or JSON lines) from out into stats.
SplitStatistics() {
  grep -E '^\{.*"statistics":|,statistics,' out >stats
  grep -vE '^\{.*"statistics":|,statistics,' out >rows
  mv rows out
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
  ExpectLine out "area size   $area bytes, which the host allocates for each instance"
  ExpectLine out "host codes  first 70, second 2, third 3: read by the Talvor host, not by zemhost"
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

  # The plant keeps what was written, as a real one does, in the next process as well; the card
  # says so once as it is built.
  Zem read A301100 A601300 AS0200016 A201500 A801000
  ExpectStatus 0 "read-back in a new process"
  ExpectLine out "A301100   = 1400"
  ExpectLine out "A601300   = 4660"
  ExpectLine out 'AS0200016 = "Hi, there"'
  ExpectLine out "A201500   = -100"
  ExpectLine err "cifsim: plant plant.toml, with the values written in earlier runs"
  ExpectCount err "cifsim: " 1
  # A changed plant file takes its own values again.
  echo "# changed" >>plant.toml
  Zem read A301100
  ExpectLine out "A301100 = -1350"
  ExpectLine err "cifsim: plant plant.toml, changed since values were last written: its own values are used"
  Zem write A301100=1401
  # Forgetting the kept values (what cifsim reset does) starts the plant afresh.
  if [ -x "$LIBDIR/cifsim" ]; then
    "$LIBDIR/cifsim" status >status.out
    grep -qE '^kept values +[0-9]+ objects, last written' status.out || Fail "cifsim status: $(cat status.out)"
    "$LIBDIR/cifsim" reset >/dev/null
  else
    rm -rf "$CIFSIM_STATE_DIR"
  fi
  Zem read A301100
  ExpectLine out "A301100 = -1350"
  ExpectLine err "cifsim: plant plant.toml"

  # Without CIFSIM_PLANT the card looks for cifsim.toml here, else takes its built-in plant, and says which.
  (unset CIFSIM_PLANT; Zem read A301100; cp err ../err.builtin.$$)
  ExpectLine "../err.builtin.$$" "cifsim: the built-in plant (CIFSIM_PLANT is not set and there is no cifsim.toml here)"
  rm -f "../err.builtin.$$"
  cp plant.toml cifsim.toml
  (unset CIFSIM_PLANT; Zem read A301100 AO00_SPEED:float)
  ExpectLine out "A301100          = -1350"
  ExpectLine out "AO00_SPEED:float = 1234.5"
  ExpectLine err "cifsim: plant cifsim.toml"
  rm -rf "$CIFSIM_STATE_DIR"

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
  SplitStatistics
  grep -qE '"statistics":"gate","name":"setpoint","address":"A301100","cr":1,"reads":2,"read_failures":0,"writes":1,"write_failures":0,' stats ||
    Fail "no statistics record of setpoint: $(grep setpoint stats)"
  sed -E 's/^\{"time":"[^"]*",/{/' out >records
  local regs_before regs_after
  regs_before=$(seq -s , 1 64)
  regs_after=$(seq -s , 101 164)
  while IFS='|' read -r cycle name address type value; do
    ExpectLine records "{\"cycle\":$cycle,\"event\":\"read\",\"name\":\"$name\",\"address\":\"$address\",\"type\":\"$type\",\"status\":\"ok\",\"value\":$value}"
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
  grep -qE '^\{"cycle":2,"event":"read","name":"flags",.*"value":\[165,0,' records || Fail "bit block read-back is not 165, 0, ..."
  # The writes are records of the scan, between the first cycle's reads and the second's.
  ExpectCount records '{"cycle":1,"event":"write",' 15
  ExpectCount records '"event":"write",' 15
  ExpectLine records '{"cycle":1,"event":"write","name":"flags","address":"A5031000","type":"bool[8]","status":"ok","value":[1,0,1,0,0,1,0,1]}'
  ExpectLine records '{"cycle":1,"event":"write","name":"setpoint","address":"A301100","type":"int16","status":"ok","value":-7}'
  [ "$(grep -n '"event":"write","name":"setpoint"' records | cut -d: -f1)" -gt "$(grep -n '"cycle":1,"event":"read","name":"flags"' records | cut -d: -f1)" ] ||
    Fail "the writes come before the first cycle's last read"
  ExpectCount err "zemhost: write " 0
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
  SplitStatistics
  grep -qE '^[^,]+,3,statistics,"speed, motor 1",A801000,,,reads=3 read_failures=0 writes=0 write_failures=0 retries=0 min_us=[0-9]+ mean_us=[0-9]+ max_us=[0-9]+ min_ms=[0-9]+\.[0-9] mean_ms=[0-9]+\.[0-9] max_ms=[0-9]+\.[0-9],$' stats ||
    Fail "no statistics row of the speed: $(cat stats)"
  grep -qE '^[^,]+,3,statistics,CR 1,,,,reads=12 read_failures=0 ' stats || Fail "no statistics row of CR 1"
  ExpectLine err "--- statistics after 3 cycles (reads, retries, response min/mean/max)"
  grep -qE '^CR 1: 12 reads, 0 retries, [0-9.]+/[0-9.]+/[0-9.]+ ms$' err || Fail "no CR summary on standard error"
  ExpectLine out "time,cycle,event,name,address,type,status,value,reason"
  [ "$(grep -cE "^$STAMP,[123],read," out)" -eq 12 ] || Fail "not 12 reads with an ISO 8601 UTC time in ms"
  # The first cycle carries the board's five-second bring-up.
  grep -qE "^$STAMP,1,overrun,,,,ok,[0-9]+,\"the cycle took [0-9]+ ms, the interval is 300 ms\"$" out ||
    Fail "no overrun record for the first cycle"
  [ "$(wc -l <out)" -eq $((13 + $(grep -c ',overrun,' out))) ] || Fail "csv has $(wc -l <out) lines, expected a header, 12 reads and the overruns"
  cut -d, -f2- out >records
  for cycle in 1 2 3; do
    ExpectLine records "$cycle,read,\"speed, motor 1\",A801000,float,ok,1234.5,"
    ExpectLine records "$cycle,read,zones,A303000,int16[3],ok,\"[181, 183, -185]\","
    # A string is its text, as a spreadsheet shows it.
    ExpectLine records "$cycle,read,line,AS0200016,string,ok,Line 1 conveyor,"
  done
  # The live counter moves between cycles.
  local ticks
  ticks=$(grep -E '^[123],read,ticks,' records | cut -d, -f7 | sort -un | wc -l)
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
  SplitStatistics
  grep -qE '"event":"statistics","statistics":"cr","cr":4,"reads":2,"read_failures":2,"writes":0,"write_failures":0,"retries":9,' stats ||
    Fail "no statistics record of CR 4: $(cat stats)"
  ExpectCount out '"event":"read"' 6
  ExpectCount out '"event":"write"' 1
  grep -qE '^\{"time":"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z","cycle":1,' out ||
    Fail "records without an ISO 8601 UTC time in ms"
  sed -E 's/^\{"time":"[^"]*",/{/' out >records
  ExpectLine records '{"cycle":1,"event":"read","name":"speed","address":"A801000","type":"float","status":"ok","value":1234.5}'
  ExpectLine records '{"cycle":1,"event":"read","name":"offline","address":"D301000","type":"int16","status":"error","value":null,"reason":"connection not established: the station does not answer (cable, bus address, station off) (ALI_CNT_ERROR, ErrCode 2) (10 attempts)"}'
  ExpectLine records '{"cycle":1,"event":"read","name":"state4","address":"$04commstate","type":"control","status":"ok","value":1}'
  ExpectLine records "{\"cycle\":2,\"event\":\"read\",\"name\":\"offline\",\"address\":\"D301000\",\"type\":\"int16\",\"status\":\"refused\",\"value\":null,\"reason\":\"CR 4 is marked down in the driver's table (the auto-check found it down, or \$04commstate was set to 0), so no request was sent; 'warmstart 4' reconnects it, writing \$04commstate=1 lets it be tried again\"}"
  ExpectLine records '{"cycle":2,"event":"read","name":"state4","address":"$04commstate","type":"control","status":"ok","value":0}'
  ExpectLine records '{"cycle":1,"event":"write","name":"state4","address":"$04commstate","type":"control","status":"ok","value":0}'
  # Ten attempts at the offline station make the first cycle overrun its 100 ms.
  grep -qE '^\{"cycle":1,"event":"overrun","name":"","address":"","type":"","status":"ok","value":[0-9]+,"reason":"the cycle took [0-9]+ ms, the interval is 100 ms"\}$' records ||
    Fail "no overrun record for the first cycle"
  ExpectCount err "zemhost: write" 0
  ExpectEnded
}

CaseRefused() {
  Fixture 5
  Zem read X301005 A301100 'A303000[119]' AS0200099 'AS0200016[2]' AO00_SPEED:int16
  ExpectStatus 1 "read with refused gates"
  ExpectLine out "A301100 = -1350"
  # The address rules in words, the file named where a letter is missing.
  local init
  init=$(printf 'RARUR%02d.INT' "$INSTANCE")
  ExpectLine err "zemhost: X301005: refused: the letter X names no CR: $init does not define it"
  ExpectLine err "zemhost: A303000[119]: refused: a block holds at most 236 bytes (one card message), this one more"
  ExpectLine err "zemhost: AS0200099: refused: a string gate holds at most 80 characters"
  ExpectLine err "zemhost: AS0200016[2]: refused: a string gate cannot be a block"
  ExpectLine err "zemhost: AO00_SPEED:int16: refused: the object's data type asks for a gate of type float (:float)"
  Zem -v read Z301005
  ExpectLine err "zemhost: Z301005: refused: the letter Z names no CR: $init does not define it [driver: RARUR> Parse() COMM REF 'Z' not defined in .int file]"

  # Reasons in words, from what the driver logged; -v adds the driver's line.
  Zem read A301900 A801100 'B601700[63]' A2015008 AO00_NOSUCH:int16
  ExpectLine err "zemhost: A301900: refused: the station refused: object does not exist on the station (ErrClass 3, ErrCode 1) (10 attempts)"
  ExpectLine err "zemhost: A801100: error: the station refused: type conflict: the object has another data type than the gate (ErrClass 6, ErrCode 8) (10 attempts)"
  ExpectLine err "zemhost: B601700[63]: refused: Philips rule: a 16-bit word block has 64 elements at subindex 00 or 3F"
  ExpectLine err "zemhost: A2015008: refused: bit number too high for the type: 8-bit types take bits 0 to 7, 16-bit types 0 to F"
  ExpectLine err "zemhost: AO00_NOSUCH:int16: refused: the name lookup failed: the station refused: object does not exist on the station (ErrClass 3, ErrCode 1)"
  Zem -v read A301900
  ExpectLine err "zemhost: A301900: refused: the station refused: object does not exist on the station (ErrClass 3, ErrCode 1) (10 attempts) [driver: RARUR> Error in send request msg.f=129 (ALI_REMOTE_ERROR)]"

  cat >gates.csv <<'CSV'
name,address,type,count
good,A301100,,
bad,X301005,,
CSV
  Zem scan gates.csv --cycles 3 --interval 100
  ExpectStatus 1 "scan with a refused gate"
  # Listed once with the driver's reason, whatever the number of cycles.
  ExpectCount out "X301005" 1
  ExpectLine out "bad (X301005) refused: the letter X names no CR: $init does not define it"
  ExpectCount out "cycle " 3
  ExpectEnded
}

CaseStationFails() {
  Fixture 6
  Zem read D301000 A301100
  ExpectStatus 2 "read from a station that is not connected"
  ExpectLine out "A301100 = -1350"
  ExpectLine err "zemhost: D301000: error: connection not established: the station does not answer (cable, bus address, station off) (ALI_CNT_ERROR, ErrCode 2) (10 attempts)"
  ExpectLine log "[32] RarUR> Fail to send req retry 9"
  ExpectEnded

  # A CR that is not up makes the status 1.
  Zem state
  ExpectStatus 1 "state with CR 4 down"
  ExpectLine out "CR   LETTER PROTOCOL FORMAT   STATE"
  ExpectLine out "1    A      FMS      plain    up"
  ExpectLine out "2    B      FMS      Philips  up"
  ExpectLine out "3    C      FDL      Siemens  up"
  ExpectLine out "4    D      FMS      plain    down: the card shows its connection closed"
  Zem state 1 --probe A301100
  ExpectStatus 0 "state of an up CR"
  Zem state 4 9
  ExpectStatus 1 "state of a CR the file does not define"
  ExpectLine out "4    D      FMS      plain    down: the card shows its connection closed"
  ExpectLine out "9    -      -        -        down: the card shows its connection closed (not defined in $(printf 'RARUR%02d.INT' "$INSTANCE"))"
  # The warm start of a station whose cable is pulled is done, but the CR stays down.
  Zem warmstart 4
  ExpectStatus 1 "warm start of a CR that stays down"
  grep -qxE 'warm start of CR 4 done in [0-9]+\.[0-9] s; CR 4 is still down: the card shows its connection closed' out ||
    Fail "warm start does not say CR 4 is still down: $(cat out)"
  # A station that never answers shows up on the card; the probe's read tells.
  cp plant.toml plant.orig
  printf '\n[[fault]]\nkind = "no-reply"\ncr = 2\n' >>plant.toml
  Zem state 1 2
  ExpectStatus 1 "state with a silent station"
  # One name lookup, not retried: its timeout tells.
  ExpectLine out "2    B      FMS      Philips  not answering: a name lookup on CR 2 failed: station not reachable: no reply within the mailbox timeout (50 ms); the driver aborted the connection"
  ExpectCount log "Fail to send req retry" 0
  # A card that cannot be opened leaves every state unknown.
  printf '\n[[fault]]\nkind = "open-fails"\n' >>plant.toml
  Zem state 1
  ExpectStatus 2 "state without the card"
  ExpectLine out "1    A      FMS      plain    unknown (card not open)"
  cp plant.orig plant.toml
  # With an error in the file the driver runs on its defaults, and so does the table.
  printf 'CARD=0\nA = 1, 7, N, 0, 1\nD = 4 7 N\n' >"$(printf 'RARUR%02d.INT' "$INSTANCE")"
  Zem state 1 2 3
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
  # A value error is its message and a pointer to the usage, not the whole usage.
  ExpectLine err "zemhost: see 'zemhost read --help' for the usage"
  [ "$(wc -l <err)" -eq 2 ] || Fail "a value error printed $(wc -l <err) lines, expected 2"
  Zem read AO00_SPEED
  ExpectStatus 64 "object-name gate without type"
  ExpectLine err "zemhost: gate AO00_SPEED: an object-name gate needs its type, for example AO00_SPEED:float"
  Zem read A301100:double
  ExpectStatus 64 "unknown type"
  ExpectLine err "zemhost: gate A301100:double: unknown type 'double' (bool, int8, uint8, int16, uint16, int32, uint32, float, string; views hex, bin)"
  Zem read 'A303000[0]'
  ExpectStatus 64 "block of 0"
  Zem write A301100
  ExpectStatus 64 "write without a value"
  ExpectLine err "zemhost: 'A301100' is not GATE=VALUE"
  Zem warmstart 100
  ExpectStatus 64 "warm start of CR 100"
  Zem frobnicate
  ExpectStatus 64 "unknown command"
  ExpectLine err "zemhost: unknown command 'frobnicate' (info, read, write, scan, warmstart, state, shell, plot, check, monitor, bridge)"
  # A typo is named as a command, with the gates after it left out of the message.
  Zem raed A301100
  ExpectStatus 64 "mistyped command"
  ExpectLine err "zemhost: unknown command 'raed'; did you mean 'read'? (info, read, write, scan, warmstart, state, shell, plot, check, monitor, bridge)"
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
  ! grep -qv '^cifsim: ' err.raw || Fail "-q left the log on standard error"

  # Values that do not fit are refused before anything is sent.
  Zem write A301100=40000 A201500=200 A601300=-1 'A303000[8]=1,2,3' A6013004=2 AS0200016=12345678901234567 \
    C801000=1e999
  ExpectStatus 64 "values that do not fit"
  ExpectLine err "zemhost: A301100: '40000' is outside -32768..32767"
  ExpectLine err "zemhost: A201500: '200' is outside -128..127"
  ExpectLine err "zemhost: A601300: '-1' is outside 0..65535"
  ExpectLine err "zemhost: A303000[8]: the block holds 8 values, 3 given"
  ExpectLine err "zemhost: A6013004: '2' is not a bit value (0/1, true/false, on/off, yes/no)"
  ExpectLine err "zemhost: AS0200016: the string has 17 characters, the gate holds 16"
  ExpectLine err "zemhost: C801000: '1e999' is outside the float range (-3.4e38..3.4e38)"
  ExpectLine err "zemhost: see 'zemhost write --help' for the usage"
  ExpectCount err "Options:" 0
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
  ExpectLine err "zemhost: the driver starts with its defaults (CRs 1 to 3 as A, B, C: FMS, plain): $init not found in the working directory"
  printf 'CARD=0\nSWAP=0\nA = 1, 7, N, 0, 1\nB = 2 7 P\n' >"$init"
  Zem read '$01commstate'
  ExpectStatus 0 "read with an error in the initialization file"
  ExpectLine err "zemhost: the driver starts with its defaults (CRs 1 to 3 as A, B, C: FMS, plain): line 4 of $init, \"B = 2 7 P\", is not a CR line LETTER = CR, PROTOCOL, FORMAT, BIAS[, SWAP]: fewer than five fields (each comma right after its field; an empty line only at the end)"
  printf 'CARD=0\nSWAP=0\nA = 1, 7, X, 0, 1\n' >"$init"
  Zem -v read '$01commstate'
  ExpectLine err "zemhost: the driver starts with its defaults (CRs 1 to 3 as A, B, C: FMS, plain): line 3 of $init, \"A = 1, 7, X, 0, 1\": the CR must be 1 to 99, the protocol 7 (FMS) or 2 (FDL), the format N, P or S and the swap 0 or 1 [driver: RARUR> ERROR in File $init in Line 3. (1) rc=6]"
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
  TakeLog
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
  TakeLog
  ExpectStatus 0 "Ctrl-C during an endless scan"
  ExpectEnded
  SplitStatistics
  tail -n 1 out | grep -qE '^\{"time":.*"event":"(read|overrun)".*\}$' || Fail "the last record is not complete"
  # Ctrl-C ends the scan with its statistics, as records and as a summary.
  grep -qE '"event":"statistics","statistics":"cr","cr":1,"reads":[1-9]' stats || Fail "no statistics at Ctrl-C"
  grep -qE '^--- statistics after [0-9]+ cycles? ' err || Fail "no summary at Ctrl-C"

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
  SplitStatistics
  ExpectCount out '"name":"speed"' 0
  ExpectLine err "zemhost: interrupted: the rest was not done; the instance was ended"
  ExpectEnded

  # A reader that goes away ends an endless scan the same way.
  rm -f log.raw
  "${ZEMHOST[@]}" --driver "$DRIVER" -i "$INSTANCE" --timeout 50 --log log.raw scan gates.csv --interval 100 \
    --format jsonl 2>err.raw | head -n 2 >out
  TakeLog
  [ "$(wc -l <out)" -eq 2 ] || Fail "head got $(wc -l <out) records"
  ExpectEnded
}

CaseWarmStart() {
  Fixture 9
  Zem warmstart 1
  ExpectStatus 0 "warm start"
  grep -qxE 'warm start of CR 1 done in [0-9]+\.[0-9] s; CR 1 is up' out || Fail "no warm start line"
  local seconds
  seconds=$(sed -nE 's/^warm start of CR 1 done in ([0-9]+)\.[0-9] s; CR 1 is up$/\1/p' out)
  # The bring-up pause of 5 s and the warm start's own 2 s.
  [ "${seconds:-0}" -ge 7 ] || Fail "the warm start took ${seconds:-?} s, expected at least 7"
  ExpectLine log "[32] RARUR: WarmStart() Sedning abort to station 1"
  ExpectEnded

  # A session: one instance, commands from standard input; only the first exchange brings the
  # board up.
  printf '%s\n' 'read A301100' 'write A301100=1400' 'read A301100 A301900' 'watch --interval 100 --cycles 2 A601600' \
    'state 1 4' 'warmstart 1' 'warmstart 1' 'warmstart 9' 'warmstart 100' 'raed A301100' 'frobnicate' \
    'state 9' 'warmstart 4' 'quit' >commands
  Zem shell <commands
  ExpectStatus 64 "a session with an unknown command"
  ExpectLine out "A301100 = -1350"
  ExpectLine out "A301100 = 1400  written and read back"
  ExpectLine out "A301100 = 1400"
  ExpectLine err "zemhost: A301900: refused: the station refused: object does not exist on the station (ErrClass 3, ErrCode 1) (10 attempts)"
  [ "$(grep -cE '^cycle [12]  [0-9T:.Z-]+  A601600=[0-9]+$' out)" -eq 2 ] || Fail "watch did not show two cycles"
  ExpectLine out "1    A      FMS      plain    up"
  ExpectLine out "4    D      FMS      plain    down: the card shows its connection closed"
  # A warm start in the session is the driver's two seconds, each time: no new start first.
  [ "$(grep -cxE 'warm start of CR 1 done in 2\.[0-9] s; CR 1 is up' out)" -eq 2 ] ||
    Fail "the session's two warm starts of CR 1 did not take 2 s each: $(grep 'warm start' out)"
  # Refused as the command line refuses them, in the same words.
  ExpectLine err "zemhost: warm start of CR 9: refused: $(printf 'RARUR%02d.INT' "$INSTANCE") defines CRs 1, 2, 3, 4"
  ExpectLine err "zemhost: cr: Value 100 not in range 1 to 99"
  ExpectLine err "zemhost: unknown command 'raed'; did you mean 'read'? (read, write, watch, state, warmstart, help, quit)"
  ExpectLine err "zemhost: unknown command 'frobnicate' (read, write, watch, state, warmstart, help, quit)"
  # CR 9 has no letter: only the card's table shows it, after which the driver restarts no
  # closed connection; the warm start of closed CR 4 then starts the instance anew, and says why.
  ExpectLine out "9    -      -        -        down: the card shows its connection closed (not defined in $(printf 'RARUR%02d.INT' "$INSTANCE"))"
  ExpectLine err "zemhost: CR 4's connection is closed, and since this session looked at the card's connection table the driver restarts only open connections: the instance is started anew first (about 5 s; the gates are set up again)"
  grep -qxE 'warm start of CR 4 done in [0-9]+\.[0-9] s; CR 4 is still down: the card shows its connection closed' out ||
    Fail "no warm start of CR 4 after the new start"
  # The first exchange's bring-up, and the one after that new start only.
  ExpectCount log "Board Information for card Number" 2

  # A second process beside a running scan holds the instance for its board's bring-up; the
  # scan marks the exchanges that waited for it. The scan waits for the instance up to 30 times
  # its timeout: 6 s outlast the other's five-second bring-up wherever it falls in a cycle.
  printf 'name,address,type,count\nticks,A601600,,\n' >gates.csv
  rm -f log.raw
  "${ZEMHOST[@]}" --driver "$DRIVER" -i "$INSTANCE" --timeout 200 -q scan gates.csv --cycles 12 --interval 200 \
    --format jsonl >scan.raw 2>scan.err &
  BACKGROUND=$!
  local waited=0
  until [ -s scan.raw ] || [ $waited -ge 300 ]; do sleep 0.1; waited=$((waited + 1)); done
  Zem read A301100
  wait "$BACKGROUND"
  BACKGROUND=
  ExpectLine out "A301100 = 1400"
  grep -qE '"name":"ticks".*"status":"ok","value":[0-9]+,"waited_ms":[0-9]{4}' scan.raw ||
    Fail "the scan did not mark its wait for the other process: $(head -c 2000 scan.raw)"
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
  grep -qF '"kind":"fault","code":"f=128","message":"RARUR> Error in send request msg.f=128 (ALI_CNT_ERROR)","reason":"connection not established (ALI_CNT_ERROR)"}' out ||
    Fail "CR 4's last failure is not shown, in words too"
  grep -qE '"coldStarts":1,"bringUps":1,"boardsReady":1,' out || Fail "the instance's starts are not shown"

  Zem monitor --once
  ExpectStatus 0 "monitor --once as a table"
  ExpectLine out "   CR  requests   req/s  errors   err/s      p50      p99      max retries stale  last failure"
  # The last failure in the words a read gives, not the driver's line.
  grep -qE '^    4        10 .* fault: connection not established \(ALI_CNT_ERROR\)$' out ||
    Fail "the table has no line for CR 4 with its last failure in words"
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
    ExpectLine metrics "rarur_up{rarur_instance=\"$INSTANCE\"} 1"
    ExpectLine metrics "rarur_requests_total{rarur_instance=\"$INSTANCE\",cr=\"4\",kind=\"read\"} 10"
    ExpectLine metrics "rarur_faults_total{rarur_instance=\"$INSTANCE\",cr=\"4\",code=\"128\"} 10"
    ExpectLine metrics "rarur_retries_total{rarur_instance=\"$INSTANCE\",cr=\"4\"} 9"
    grep -qE "^rarur_reply_seconds_bucket\{rarur_instance=\"$INSTANCE\",cr=\"1\",le=\"\+Inf\"\} [1-9][0-9]*$" metrics ||
      Fail "no reply-time histogram for CR 1"
    # A bare port is served on the loopback alone.
    if command -v ss >/dev/null; then
      ss -ltnH "sport = :$port" | grep -q "127.0.0.1:$port" || Fail "the endpoint is not on 127.0.0.1:$port"
      ss -ltnH "sport = :$port" | grep -vq "127.0.0.1:$port" && Fail "the endpoint listens beyond the loopback"
    fi
    kill -INT "$MONITOR"
    wait "$MONITOR"
    STATUS=$?
    ExpectStatus 0 "the Prometheus endpoint ended by Ctrl-C"
  fi
  MONITOR=

  kill -INT "$BACKGROUND"
  wait "$BACKGROUND"
  BACKGROUND=
  Zem monitor --once
  ExpectStatus 1 "monitor once the scan has ended"
}

# The scan's logs for a trend: the wide CSV to a file, a file per day, a failed read and an
# overrun in their columns.
CaseLogs() {
  Fixture 10
  cat >gates.csv <<'CSV'
name,address,type,count
"speed, motor 1",A801000,float,
zones,A303000,,3
line,AS0200016,,
flag,A6013004,,
offline,D301000,,
CSV
  Zem scan gates.csv --cycles 3 --interval 200 --format wide --output trend.csv --write flag=no
  ExpectStatus 2 "wide scan with an offline station"
  [ ! -s out ] || Fail "the wide scan wrote to standard output besides --output"
  tr -d '\r' <trend.csv >wide
  ExpectLine wide 'time,cycle,"speed, motor 1",zones[0],zones[1],zones[2],line,flag,offline,failed,skipped,overrun_ms'
  [ "$(wc -l <wide)" -eq 4 ] || Fail "the wide CSV has $(wc -l <wide) lines, expected a header and 3 rows"
  # Cycle 1 carries the bring-up and the offline station's ten attempts; cycle 2 shows the write.
  grep -qE "^$STAMP,1,1234\.5,181,183,-185,Line 1 conveyor,1,,offline,,[1-9][0-9]*$" wide || Fail "row of cycle 1: $(sed -n 2p wide)"
  grep -qE "^$STAMP,2,1234\.5,181,183,-185,Line 1 conveyor,0,,offline,,[0-9]+$" wide || Fail "row of cycle 2: $(sed -n 3p wide)"
  ExpectLine err "zemhost: write flag = no: done"
  ExpectLine log "[32] RarUR> Fail to send req retry 9"

  # A file per UTC day; a second run the same day goes on in it under the one header.
  local before after
  before=$(date -u +%F)
  Zem scan gates.csv --cycles 1 --interval 100 --format csv -o day.csv --daily
  Zem scan gates.csv --cycles 1 --interval 100 --format csv -o day.csv --daily
  after=$(date -u +%F)
  local file=day-$after.csv
  [ -f "$file" ] || file=day-$before.csv
  [ -f "$file" ] || Fail "no day file day-$after.csv"
  [ ! -f day.csv ] || Fail "--daily wrote day.csv as well"
  if [ -f "$file" ]; then
    ExpectCount "$file" "time,cycle,event," 1
    [ "$(grep -c ',1,read,' "$file")" -eq 10 ] || Fail "$file holds $(grep -c ',1,read,' "$file") reads, expected 5 of each run"
  fi
  Zem scan gates.csv --cycles 1 --daily
  ExpectStatus 64 "--daily without --output"
  ExpectLine err "zemhost: --daily needs --output FILE, the name the day files are made from"
  Zem scan gates.csv --cycles 1 --format csv -o no-such-dir/trend.csv
  ExpectStatus 2 "an output file that cannot be opened"
  ExpectLine err "zemhost: cannot open output file no-such-dir/trend.csv: No such file or directory"
  [ ! -s log ] || Fail "the driver was started for an output that cannot be written"
}

# The demo's scan drawn as a trend, PNG and SVG: one panel per numeric gate, the failed reads
# of a station that is offline marked.
CasePlot() {
  Fixture 11
  # A Windows zemhost under Wine finds no gnuplot in its own PATH: it is given Linux's, which
  # Wine starts.
  local gnuplot=()
  if [ "$(basename "${ZEMHOST[0]}")" = wine ]; then gnuplot=(--gnuplot "$(command -v gnuplot)"); fi
  cp "$HERE/../../examples/demo/cifsim.toml" plant.toml
  cp "$HERE/../../examples/demo/gates.csv" .
  cp "$HERE/../../examples/demo/RARUR01.INT" "$(printf 'RARUR%02d.INT' "$INSTANCE")"
  Zem scan gates.csv --cycles 3 --interval 200 --format wide -o demo.csv --write setpoint=1400
  ExpectStatus 0 "the demo's scan"
  Zem plot demo.csv -o trend.png --width 800 --panel-height 100 "${gnuplot[@]}"
  ExpectStatus 0 "plot as PNG"
  # The demo lists 16 gates, of which the string line_name has no trend.
  local panels=15 height
  height=$((50 + 56 + 100 * panels))
  ExpectLine out "trend.png: $panels panels, 800 x $height pixels"
  [ "$(od -An -tx1 -N8 trend.png | tr -d ' ')" = "89504e470d0a1a0a" ] || Fail "trend.png is not a PNG"
  [ "$(od -An -tu1 -j16 -N8 trend.png | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')" = "800 $height" ] ||
    Fail "trend.png is not 800 x $height pixels"
  Zem plot demo.csv -o trend.svg "${gnuplot[@]}"
  ExpectStatus 0 "plot as SVG"
  ExpectLine out "trend.svg: $panels panels, 1000 x $((50 + 56 + 150 * panels)) pixels"
  local name
  for name in speed setpoint parts status status_bit4 running temp_offset zone_temps "mode, Philips" philips_words level \
    db11_first db11_words refresh_states cr1_state; do
    grep -qF ">$name</text>" trend.svg || Fail "trend.svg has no panel for $name"
  done
  ExpectCount trend.svg ">line_name</text>" 0
  [ ! -e trend.svg.gnuplot ] || Fail "the gnuplot script was left beside the picture"

  # The long records of a scan with an offline station: its failed reads are marked.
  cp "$HERE/plant.toml" plant.toml
  cp "$HERE/rarur.int" "$(printf 'RARUR%02d.INT' "$INSTANCE")"
  printf 'name,address,type,count\nspeed,A801000,,\noffline,D301000,,\n' >two.csv
  Zem scan two.csv --cycles 2 --interval 100 --format csv -o records.csv
  Zem plot records.csv -o failed.svg "${gnuplot[@]}"
  ExpectStatus 0 "plot of records with failed reads"
  ExpectLine out "failed.svg: 2 panels, 1000 x $((50 + 56 + 300)) pixels"
  grep -qF ">read failed</text>" failed.svg || Fail "failed.svg does not mark the failed reads"

  # A gate of a CR that failed earlier in the cycle, left out by --skip-failed-cr, is told
  # apart from a failed read in both forms and in the picture.
  printf 'name,address,type,count\nspeed,A801000,,\noffline,D301000,,\nlater,D301010,,\n' >skip.csv
  Zem scan skip.csv --cycles 2 --interval 100 --format wide -o skip_wide.csv --skip-failed-cr
  tr -d '\r' <skip_wide.csv >skip_wide
  ExpectLine skip_wide "time,cycle,speed,offline,later,failed,skipped,overrun_ms"
  [ "$(grep -cE "^$STAMP,[12],1234\.5,,,offline,later,[0-9]+$" skip_wide)" -eq 2 ] ||
    Fail "the wide rows do not name the skipped gate apart: $(sed -n 2p skip_wide)"
  Zem scan skip.csv --cycles 2 --interval 100 --format csv -o skip_records.csv --skip-failed-cr
  [ -f skip_records.csv ] || Fail "the scan with --skip-failed-cr wrote no records: $(head -n 3 err)"
  tr -d '\r' <skip_records.csv | cut -d, -f2- >skip_records
  ExpectLine skip_records "1,read,later,D301010,int16,skipped,,not read: a gate of CR 4 failed earlier in this cycle (--skip-failed-cr)"
  grep -qE '^1,read,offline,D301000,int16,error,,.' skip_records || Fail "the offline gate's read is not an error"
  local form
  for form in skip_wide.csv skip_records.csv; do
    Zem plot "$form" -o skip.svg "${gnuplot[@]}"
    ExpectStatus 0 "plot of $form with skipped reads"
    grep -qF ">skipped (CR failed)</text>" skip.svg || Fail "the plot of $form does not mark the skipped reads"
    grep -qF ">read failed</text>" skip.svg || Fail "the plot of $form does not mark the failed reads"
  done

  # The gates and their order chosen, a name with a comma in quotes; units from the gate list.
  printf 'name,address,type,count,unit\nspeed,AO00_SPEED,float,,rpm\n"mode, Philips",B601000,,,\nlevel,C801000,,,%% full\n' >units.csv
  Zem plot demo.csv -o chosen.svg --gates 'level,"mode, Philips"' --gates speed --gate-list units.csv "${gnuplot[@]}"
  ExpectStatus 0 "plot of chosen gates"
  ExpectLine out "chosen.svg: 3 panels, 1000 x $((50 + 56 + 150 * 3)) pixels"
  [ "$(grep -oE '>(speed|mode, Philips|level|setpoint)</text>' chosen.svg | tr '\n' ' ')" = ">level</text> >mode, Philips</text> >speed</text> " ] ||
    Fail "chosen.svg does not hold the chosen panels in their order"
  grep -qF ">rpm</text>" chosen.svg || Fail "speed's panel has no unit"
  grep -qF ">% full</text>" chosen.svg || Fail "level's panel has no unit"
  Zem plot demo.csv -o chosen.svg --gates speed,sped
  ExpectStatus 64 "plot of a gate the scan does not hold"
  grep -qF "zemhost: plot: demo.csv holds no gate named 'sped'; it holds: speed, setpoint," err || Fail "an unknown gate is not named: $(head -n 1 err)"
  # The time window: the scan's three cycles lie within its first second or so.
  local first
  first=$(sed -n 2p demo.csv | cut -d, -f1)
  Zem plot demo.csv -o window.svg --from "$first" --to "${first:0:11}23:59:59Z" "${gnuplot[@]}"
  ExpectStatus 0 "plot of a window holding the scan"
  Zem plot demo.csv -o window.svg --from "${first:0:10} 00:00" --to "${first:0:11}00:00:01Z"
  ExpectStatus 2 "plot of a window before the scan"
  ExpectLine err "zemhost: plot: demo.csv holds no reads of a numeric gate in the time window"
  Zem plot demo.csv -o window.svg --from noon
  ExpectStatus 64 "plot from a time that is none"
  ExpectLine err "zemhost: plot: --from noon is not a time (2024-05-01T12:00:00Z, 2024-05-01 12:00 or 12:00)"

  # A block too long for a legend gets a colour key of its element numbers; a short one a legend.
  Zem plot demo.csv -o blocks.svg --gates philips_words,zone_temps "${gnuplot[@]}"
  grep -qF ">element</text>" blocks.svg || Fail "the 64-element block has no key of its element numbers"
  grep -qF ">zone_temps[7]</text>" blocks.svg || Fail "the 8-element block has no legend"

  # plot's help tells what applies to it.
  Zem plot --help
  ExpectStatus 0 "plot --help"
  grep -qF -- "--gates" out || Fail "plot --help does not offer --gates"
  ! grep -qE '^Gates:|--driver|--timeout' out || Fail "plot --help lists what does not apply: $(grep -E '^Gates:|--driver|--timeout' out | head -n 1)"

  Zem plot demo.csv -o trend.gif
  ExpectStatus 64 "plot to an unknown picture type"
  ExpectLine err "zemhost: plot: the image must be a .png or a .svg file, not trend.gif"
  Zem plot two.csv -o x.png
  ExpectStatus 2 "plot of a file that is no scan"
  ExpectLine err "zemhost: plot: two.csv is not a scan's CSV (its header begins time,cycle)"
}

# Under Wine a Windows zemhost is given Linux's gnuplot, which Wine starts.
PlotArguments() {
  gnuplot=()
  if [ "$(basename "${ZEMHOST[0]}")" = wine ]; then gnuplot=(--gnuplot "$(command -v gnuplot)"); fi
}

# Runs zemhost plot under /usr/bin/time; leaves STATUS, SECONDS_TAKEN and MEGABYTES (the
# largest resident size of zemhost or gnuplot).
TimedPlot() {
  /usr/bin/time -f '%e %M' -o timed "${ZEMHOST[@]}" plot "$@" >out.raw 2>err.raw
  STATUS=$?
  tr -d '\r' <out.raw >out
  tr -d '\r' <err.raw >err
  SECONDS_TAKEN=$(tail -n 1 timed | cut -d' ' -f1)
  MEGABYTES=$(($(tail -n 1 timed | cut -d' ' -f2) / 1024))
  echo "plot $*: $SECONDS_TAKEN s, $MEGABYTES MB" >&2
}

# A day of the demo's scan at one cycle a second, 16 gates, in both forms: within 5 s and
# 100 MB (the time taken with slack for a loaded machine), the SVG within 2 MB, the spike of
# one reading kept in the reduced picture. Runs no driver.
CasePlotDay() {
  Fixture 11
  local gnuplot form picture lines
  PlotArguments
  for form in wide long; do
    awk -v FORM=$form -v CYCLES=86400 -v SPIKE=43210 -f "$HERE/day_of_scan.awk" >day.csv
    if [ $form = wide ]; then lines=86401; else lines=1382401; fi
    [ "$(wc -l <day.csv)" -eq $lines ] || Fail "the $form day has $(wc -l <day.csv) lines"
    for picture in day.svg day.png; do
      TimedPlot day.csv -o $picture "${gnuplot[@]}"
      ExpectStatus 0 "plot of a day in the $form form as $picture"
      ExpectLine out "$picture: 15 panels, 1000 x $((50 + 56 + 150 * 15)) pixels"
      if [ ${#gnuplot[@]} -eq 0 ]; then
        awk -v s="$SECONDS_TAKEN" -v f="${E2E_TIME_FACTOR:-1}" 'BEGIN { exit !(s <= 10 * f) }' || Fail "the $form day as $picture took $SECONDS_TAKEN s"
        [ "$MEGABYTES" -le 100 ] || Fail "the $form day as $picture took $MEGABYTES MB"
      fi
    done
    [ "$(wc -c <day.svg)" -le 2000000 ] || Fail "the $form day's SVG is $(wc -c <day.svg) bytes"
    # speed's axis reaches the spike of one reading (its tics go up to 100000), and so does
    # its line: the first panel's line rises to its top, 50 px below the picture's top.
    grep -qE '> *100000</text>' day.svg || Fail "the spike of the $form day's speed is off its axis"
    local top
    top=$(awk '/<path stroke=.rgb\(148,   0, 211\)/ { on = 1 }
      on { while (match($0, /[ML][0-9.]+,[0-9.]+/)) { split(substr($0, RSTART + 1, RLENGTH - 1), a, ",")
             if (top == "" || a[2] + 0 < top) top = a[2] + 0; $0 = substr($0, RSTART + RLENGTH) } }
      on && /\/>/ { exit } END { print top }' day.svg)
    awk -v y="$top" 'BEGIN { exit !(y != "" && y < 70) }' || Fail "the $form day's speed line does not reach its spike (top at y $top)"
  done

  # A day with every second read of speed and level failed.
  awk -v FORM=wide -v CYCLES=86400 -v FAILED=1 -f "$HERE/day_of_scan.awk" >half.csv
  TimedPlot half.csv -o half.png "${gnuplot[@]}"
  ExpectStatus 0 "plot of a day with half the reads failed"
  if [ ${#gnuplot[@]} -eq 0 ]; then
    awk -v s="$SECONDS_TAKEN" -v f="${E2E_TIME_FACTOR:-1}" 'BEGIN { exit !(s <= 10 * f) }' || Fail "the half-failed day took $SECONDS_TAKEN s"
  fi
}

# Names, values and files that must not break the picture or anything beside it. Runs no driver.
CasePlotBadInput() {
  Fixture 11
  local gnuplot picture name
  PlotArguments
  # Names with quotes, a backslash, a backquote, gnuplot's macro and format characters, and
  # one named as the list of failed gates that follows them; nan and inf cells between good
  # readings.
  cat >bad.csv <<'CSV'
time,cycle,pipe 2'',"say ""hi""",back\slash,`echo x`,@m $v 50%,flow,failed,failed,skipped,overrun_ms
2026-05-05T12:00:00.000Z,1,1,2,3,4,5,1.5,0,,,0
2026-05-05T12:00:01.000Z,2,2,3,4,5,6,nan,1,,,0
2026-05-05T12:00:02.000Z,3,3,4,5,6,7,inf,,failed,,0
2026-05-05T12:00:03.000Z,4,2,3,4,5,6,2.5,1,,,0
2026-05-05T12:00:04.000Z,5,1,2,3,4,5,-inf,0,,,0
2026-05-05T12:00:05.000Z,6,1,2,3,4,5,3.25,1,,,0
CSV
  for picture in bad.png bad.svg; do
    Zem plot bad.csv -o $picture "${gnuplot[@]}"
    ExpectStatus 0 "plot of gates with awkward names as $picture"
    ExpectLine out "$picture: 7 panels, 1000 x $((50 + 56 + 150 * 7)) pixels"
    ExpectLine out "flow: 3 of 6 values not a finite number (nan or inf), drawn as gaps"
  done
  for name in "pipe 2''" 'say "hi"' 'back\slash' '`echo x`' '@m $v 50%' flow failed; do
    grep -qF ">$name</text>" bad.svg || Fail "bad.svg has no panel named $name"
  done
  grep -qF ">read failed</text>" bad.svg || Fail "the failed read of the gate named failed is not marked"
  # flow's three good readings stay, each alone between gaps: drawn as points.
  [ "$(grep -c "<use xlink:href='#gpPt6'" bad.svg)" -ge 3 ] || Fail "flow's readings between the gaps are not drawn"

  # Whole-number tics on integer and bit panels: no label with a fraction.
  printf 'time,cycle,count,bit,failed,skipped,overrun_ms\n' >ticks.csv
  printf '2026-05-05T12:00:0%d.000Z,%d,%d,%d,,,0\n' 0 1 1 0 1 2 2 1 2 3 2 0 3 4 3 1 >>ticks.csv
  Zem plot ticks.csv -o ticks.svg --panel-height 200 "${gnuplot[@]}"
  ExpectStatus 0 "plot of an integer and a bit gate"
  local tics
  tics=$(grep -oE '>[ -]?[0-9.]+</text>' ticks.svg | sort -u | tr '\n' ' ')
  [ "$tics" = ">0</text> >1</text> >2</text> >3</text> " ] || Fail "ticks.svg's tics are not 0 1 2 3: $tics"

  # The script, the picture and the mark never go through a link: their targets stay.
  echo keep >target
  ln -s target link.png
  ln -s target link.png.gnuplot
  ln -s target link.png.done
  Zem plot bad.csv -o link.png "${gnuplot[@]}"
  ExpectStatus 0 "plot onto a link"
  [ "$(cat target)" = keep ] || Fail "a link's target was written"
  { [ ! -L link.png ] && [ "$(od -An -tx1 -N4 link.png | tr -d ' ')" = 89504e47 ]; } || Fail "link.png is not the new picture"
  LeftFiles

  # A gnuplot that fails leaves no picture of its own and the former one in place.
  if [ ${#gnuplot[@]} -eq 0 ]; then
    printf '#!/bin/sh\ngnuplot "$1"\nexit 3\n' >failing-gnuplot
    chmod +x failing-gnuplot
    echo former >old.png
    Zem plot bad.csv -o old.png --gnuplot ./failing-gnuplot
    ExpectStatus 2 "plot with a failing gnuplot"
    ExpectLine err "zemhost: plot: ./failing-gnuplot failed with status 3"
    [ "$(cat old.png)" = former ] || Fail "a failed plot replaced the former picture"
    Zem plot bad.csv -o new.png --gnuplot ./failing-gnuplot
    [ ! -e new.png ] || Fail "a failed plot left new.png"
    LeftFiles
  fi

  # Too many panels for a PNG: refused before gnuplot is started, the limit named.
  awk 'BEGIN { printf "time,cycle"; for (i = 0; i < 300; i++) printf ",g%d", i; print ",failed,skipped,overrun_ms"
    for (r = 0; r < 2; r++) { printf "2026-05-05T12:00:0%d.000Z,%d", r, r + 1; for (i = 0; i < 300; i++) printf ",%d", i; print ",,,0" } }' >wide300.csv
  Zem plot wide300.csv -o many.png --gnuplot ./no-such-gnuplot
  ExpectStatus 64 "plot of 300 panels"
  ExpectLine err "zemhost: plot: 300 panels of 150 px make a picture 45106 px high; a PNG can be at most 32767 px high (Cairo's limit): choose gates with --gates, a lower --panel-height, or an SVG"

  # A stray quote in row 2 of 20,000 rows: told at once, not read again and again.
  awk -v FORM=wide -v CYCLES=20000 -f "$HERE/day_of_scan.awk" | sed '2s/,1350,/,"1350,/' >stray.csv
  TimedPlot stray.csv -o stray.png "${gnuplot[@]}"
  ExpectStatus 2 "plot of a file with a stray quote"
  ExpectLine err "zemhost: plot: stray.csv:2: a quoted field is not closed within 200 lines (a stray '\"'?)"
  awk -v s="$SECONDS_TAKEN" 'BEGIN { exit !(s <= 5) }' || Fail "the stray quote took $SECONDS_TAKEN s"
  [ ! -e stray.png ] || Fail "a failed plot left stray.png"

  # Ctrl-C stops a read that would not end.
  mkfifo endless.csv
  (
    awk -v FORM=wide -v CYCLES=100 -f "$HERE/day_of_scan.awk"
    while :; do awk -v FORM=wide -v CYCLES=20000 -f "$HERE/day_of_scan.awk" | sed 1d; done
  ) >endless.csv 2>/dev/null &
  local feeder=$!
  "${ZEMHOST[@]}" plot endless.csv -o endless.png "${gnuplot[@]}" >out.raw 2>err.raw &
  BACKGROUND=$!
  sleep 2
  kill -INT "$BACKGROUND"
  local waited=0
  while kill -0 "$BACKGROUND" 2>/dev/null && [ $waited -lt 50 ]; do sleep 0.1; waited=$((waited + 1)); done
  kill -0 "$BACKGROUND" 2>/dev/null && Fail "Ctrl-C did not stop the read within 5 s"
  wait "$BACKGROUND"
  STATUS=$?
  BACKGROUND=
  kill -- "$feeder" 2>/dev/null
  wait "$feeder" 2>/dev/null
  tr -d '\r' <err.raw >err
  ExpectStatus 130 "Ctrl-C during the read"
  ExpectLine err "zemhost: plot: interrupted while reading endless.csv"
  [ ! -e endless.png ] || Fail "an interrupted plot left endless.png"
}

# No script, mark or picture in the making is left beside the pictures.
LeftFiles() {
  local left
  left=$(ls | grep -E '\.(gnuplot|done|part\.png|part\.svg)$' | grep -vxE 'link\.png\.(gnuplot|done)')
  [ -z "$left" ] || Fail "files left: $left"
}

# What a command line tool is expected to do: versions, records from every listing command,
# options named where they are mistyped, bits in words, no escapes a terminal cannot take.
CaseConventions() {
  Fixture 12
  Zem --version
  ExpectStatus 0 "--version"
  grep -qxE 'zemhost [0-9]+\.[0-9]+' out || Fail "no zemhost version line"
  grep -qxE 'driver  RARUR> Talvor Profibus driver 32 bit version Version [0-9.]+ compiled on .+' out || Fail "no driver version line"
  [ "$(wc -l <out)" -eq 3 ] || Fail "--version printed $(wc -l <out) lines, expected 3"
  Zem --timout 100 info
  ExpectStatus 64 "a mistyped option before the command"
  ExpectLine err "zemhost: unknown option '--timout'; did you mean '--timeout'?"
  [ "$(wc -l <err)" -eq 2 ] || Fail "a mistyped option printed $(wc -l <err) lines, expected 2"

  # The probed states as records: the state a word, the reason beside it; CR 4 down sets 1.
  Zem state --format csv
  ExpectStatus 1 "state as csv with CR 4 down"
  ExpectLine out "cr,letter,protocol,format,state,reason,refreshed,defined"
  ExpectLine out "1,A,FMS,plain,up,,true,true"
  ExpectLine out "4,D,FMS,plain,down,the card shows its connection closed,true,true"
  Zem state 9 --format jsonl -o state.jsonl
  ExpectLine state.jsonl '{"cr":9,"letter":null,"protocol":"-","format":"-","state":"down","reason":"the card shows its connection closed","refreshed":true,"defined":false}'
  Zem read A301100 AS0200016 'A303000[3]' D301000 --format csv
  ExpectStatus 2 "read as csv with an offline station"
  ExpectLine out "time,gate,type,status,value,reason"
  cut -d, -f2- out >records
  ExpectLine records "A301100,int16,ok,-1350,"
  ExpectLine records "AS0200016,string,ok,Line 1 conveyor,"
  ExpectLine records "A303000[3],int16[3],ok,\"[181, 183, -185]\","
  ExpectLine records "D301000,int16,error,,\"connection not established: the station does not answer (cable, bus address, station off) (ALI_CNT_ERROR, ErrCode 2) (10 attempts)\""
  Zem read A301100 --format jsonl
  sed -E 's/^\{"time":"[^"]*",/{/' out >records
  ExpectLine records '{"gate":"A301100","type":"int16","status":"ok","value":-1350}'
  Zem info --format jsonl
  grep -qE '^\{"short_name":"Profibus FMS/FDL \(Hilscher\)","area_size":26(42|46),"first_code":70,"second_code":2,"third_code":3,"banner":"\\u000a' out ||
    Fail "info as jsonl: $(head -c 200 out)"

  # A bit is written as a switch is labelled.
  Zem write A6013004=no A101400=yes
  ExpectStatus 0 "bits as yes and no"
  ExpectLine out "A6013004 = 0  written"
  ExpectLine out "A101400  = 1  written"

  # The bash completion offers every command zemhost has, and scan's forms.
  local completion="$HERE/../../host/zemhost/zemhost.bash-completion" offered
  Zem --help
  Complete() {
    bash -c '_init_completion() { cur=${COMP_WORDS[COMP_CWORD]}; prev=${COMP_WORDS[COMP_CWORD-1]};
               words=("${COMP_WORDS[@]}"); cword=$COMP_CWORD; }
             _filedir() { :; }
             source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); "_${COMP_WORDS[0]}"; echo "${COMPREPLY[*]}"' \
      _ "$completion" "$@"
  }
  offered=$(Complete zemhost -i 3 "")
  for name in $(sed -n '/^Subcommands:/,/^$/s/^  \([a-z]*\) .*/\1/p' out); do
    [[ " $offered " == *" $name "* ]] || Fail "the completion does not offer the command $name (it offers: $offered)"
  done
  [ "$(Complete zemhost scan g.csv --format "")" = "table csv jsonl wide" ] || Fail "the completion's scan forms"
  [ "$(Complete zemhost state --format "")" = "table csv jsonl" ] || Fail "the completion's state forms"
  [ "$(Complete zemhost monitor --format "")" = "table jsonl" ] || Fail "the completion's monitor forms"
  [ "$(Complete zemhost shell --format "")" = "csv jsonl" ] || Fail "the completion's shell forms"
  [[ " $(Complete zemhost write --) " == *" --verify "* ]] || Fail "the completion does not offer write --verify"
  [[ " $(Complete zemhost state --) " == *" --probe "* ]] || Fail "the completion does not offer state --probe"
  [[ " $(Complete zemhost scan --s) " == *" --skip-failed-cr "* ]] || Fail "the completion does not offer scan --skip-failed-cr"
  [[ " $(Complete zemhost -) " == *" -v "* ]] || Fail "the completion does not offer -v"
  [ "$(Complete cifsim "")" = "status reset --help" ] || Fail "the completion's cifsim commands"

  # On a terminal that cannot move its cursor the table is printed afresh, without escapes;
  # one that can has it redrawn in place.
  if [ "$(basename "${ZEMHOST[0]}")" != wine ] && command -v script >/dev/null; then
    printf 'name,address,type,count\nsetpoint,A301100,,\n' >one.csv
    local command
    printf -v command '%q ' "${ZEMHOST[@]}" --driver "$DRIVER" -i "$INSTANCE" --timeout 50 -q scan one.csv --cycles 2 --interval 100
    TERM=dumb script -qec "$command" /dev/null </dev/null >dumb.raw 2>&1
    grep -q 'cycle 2 of 2' dumb.raw || Fail "the scan under TERM=dumb did not run"
    ! grep -q $'\033' dumb.raw || Fail "escapes sent to a dumb terminal"
    TERM=xterm script -qec "$command" /dev/null </dev/null >xterm.raw 2>&1
    grep -q $'\033\\[[0-9]*A' xterm.raw || Fail "the table is not redrawn in place on a terminal"
  fi
}

# The live table under a real terminal (tmux) at several widths, a height too small for it and
# a resize: after each change every row on the screen belongs to the cycle its header names
# (one header, each gate once, no row wrapped), whatever the terminal's size.
CaseTable() {
  Fixture 13
  if [ "${DRIVER##*.}" != "so" ]; then echo "[$CASE] the terminal test runs on the Linux builds"; return; fi
  if ! command -v tmux >/dev/null; then Fail "tmux is not installed (scripts/setup.sh installs it)"; return; fi
  cat >gates.csv <<'CSV'
name,address,type,count,view
the conveyor's speed in metres per minute,A801000,float,,
ticks,A601600,,,hex
zones,A303000,,8,
line,AS0200016,,,
registers,B601700,,64,
offline,D301000,,,
CSV
  TMUX_SOCKET="zemhost-e2e-$CASE-$$"
  local tmux=(tmux -L "$TMUX_SOCKET" -f /dev/null)
  local command
  printf -v command '%q ' env CIFSIM_PLANT="$CIFSIM_PLANT" CIFSIM_NAMESPACE="$CIFSIM_NAMESPACE" \
    CIFSIM_STATE_DIR="$CIFSIM_STATE_DIR" "${ZEMHOST[@]}" --driver "$DRIVER" -i "$INSTANCE" --timeout 50 \
    --log log.raw scan gates.csv --interval 150 --cycles 400
  "${tmux[@]}" new-session -d -s scan -x 120 -y 40 -c "$WORK" "$command; sleep 30"
  local width height
  for size in 120x40 81x40 80x40 40x40 120x40 100x9 80x40; do
    width=${size%x*}
    height=${size#*x}
    "${tmux[@]}" resize-window -t scan -x "$width" -y "$height"
    CheckScreen "$width" "$height"
  done
  "${tmux[@]}" kill-server 2>/dev/null
}

# Waits for two cycles after the change, then checks the pane (wrapped rows joined, so that a
# row longer than the width shows).
CheckScreen() {
  local width=$1 height=$2 first="" now="" waited=0
  until [ -n "$now" ] && [ -n "$first" ] && [ "$now" -ge $((first + 2)) ]; do
    [ $waited -ge 200 ] && { Fail "at ${width}x$height: no two cycles in 20 s: $(tmux -L "$TMUX_SOCKET" capture-pane -p -t scan)"; return; }
    sleep 0.1
    waited=$((waited + 1))
    now=$(tmux -L "$TMUX_SOCKET" capture-pane -p -t scan | sed -nE 's/^cycle ([0-9]+) of .*/\1/p' | tail -n 1)
    [ -z "$first" ] && first=$now
  done
  sleep 0.05
  tmux -L "$TMUX_SOCKET" capture-pane -p -J -t scan >screen
  local headers longest name lines
  headers=$(grep -cE '^cycle [0-9]+ of 400 ' screen)
  [ "$headers" -eq 1 ] || Fail "at ${width}x$height: $headers cycle headers on the screen: $(cat screen)"
  longest=$(awk '{ n = length($0); if (n > m) m = n } END { print m + 0 }' screen)
  [ "$longest" -lt "$width" ] || Fail "at ${width}x$height: a row of $longest characters wrapped: $(cat screen)"
  lines=$(grep -c . screen)
  [ "$lines" -lt "$height" ] || Fail "at ${width}x$height: $lines rows do not leave the cursor its row"
  if [ "$height" -ge 20 ]; then
    for name in ticks zones line registers offline; do
      [ "$(grep -cE "^$name " screen)" -eq 1 ] || Fail "at ${width}x$height: the row of $name is not there once: $(cat screen)"
    done
    [ "$(grep -cE '^CR 1: ' screen)" -eq 1 ] || Fail "at ${width}x$height: CR 1's line is not there once"
    if [ "$width" -ge 120 ]; then grep -qE '^ticks .*0x[0-9A-F]{4}$' screen || Fail "at ${width}x$height: ticks not in hex: $(grep ticks screen)"; fi
    grep -qE '\.\.\.$' screen || Fail "at ${width}x$height: the 64 registers are not cut on purpose"
  else
    grep -qE '^\.\.\. [0-9]+ more lines: the terminal has 9 rows' screen || Fail "at ${width}x$height: no line says what was left out: $(cat screen)"
  fi
}

# What a commissioning engineer asks of zemhost beside the scan: quick and quiet probes, the
# version whatever loads, views of bit patterns, writes read back, records of a watch.
CaseCommissioning() {
  Fixture 14
  # state on a healthy plant: one lookup per CR after the bring-up's five seconds, no error
  # line and no retry, and without --log nothing of the probes on standard error.
  local start end
  start=$(date +%s%N)
  "${ZEMHOST[@]}" --driver "$DRIVER" -i "$INSTANCE" --timeout 50 state 1 2 3 >out.raw 2>err.raw
  STATUS=$?
  end=$(date +%s%N)
  tr -d '\r' <out.raw >out
  tr -d '\r' <err.raw >err
  ExpectStatus 0 "state of the healthy CRs"
  ExpectLine out "1    A      FMS      plain    up"
  ExpectLine out "3    C      FDL      Siemens  up"
  ! grep -qE 'Error|ERROR|[Ff]ail|retry' err || Fail "state on a healthy plant logged: $(grep -E 'Error|ERROR|[Ff]ail|retry' err | head -n 3)"
  [ $(((end - start) / 1000000)) -lt 6500 ] || Fail "state took $(((end - start) / 1000000)) ms: more than a second after the bring-up"
  # -v shows the probe's lines, the station's refusal of the name looked up.
  "${ZEMHOST[@]}" --driver "$DRIVER" -i "$INSTANCE" --timeout 50 -v state 1 >out.raw 2>err.raw
  STATUS=$?
  ExpectStatus 0 "state with -v"
  grep -q "ALI_REMOTE_ERROR" err.raw || Fail "state -v does not show the probe's lines"
  Zem warmstart 1
  ExpectStatus 0 "warm start"
  ExpectCount log "Fail to send req retry" 0

  # --version answers even when the driver cannot be loaded: one line says why.
  "${ZEMHOST[@]}" --driver "$WORK/no-such-driver" --version >out.raw 2>err.raw
  STATUS=$?
  tr -d '\r' <out.raw >out
  ExpectStatus 0 "--version without a driver"
  grep -qxE 'zemhost [0-9]+\.[0-9]+' out || Fail "no zemhost version line without a driver"
  grep -qE '^driver  not loaded: .+' out || Fail "no line saying why the driver is not loaded: $(cat out)"
  [ "$(wc -l <out)" -eq 2 ] || Fail "--version without a driver printed $(wc -l <out) lines, expected 2"

  # check: no EndZem error after a good check; an initialization file beside the driver, but
  # none here, is named.
  Zem check
  ExpectCount err "EndZem() error" 0
  mkdir -p drv
  cp "$DRIVER" "drv/$(basename "$DRIVER")"
  # The card library beside the driver, where a plant's driver folder has it.
  [ -f "$LIBDIR/sim/libcif32.so" ] && cp "$LIBDIR/sim/libcif32.so" drv/
  mv "$(printf 'RARUR%02d.INT' "$INSTANCE")" drv/
  local drvcopy="$WORK/drv/$(basename "$DRIVER")"
  if [ "${DRIVER##*.}" != "so" ]; then drvcopy=$(winepath -w "$drvcopy" 2>/dev/null || echo "$drvcopy"); cp "$(dirname "$DRIVER")"/*.DLL drv/ 2>/dev/null; fi
  "${ZEMHOST[@]}" --driver "$drvcopy" -i "$INSTANCE" --timeout 50 -q check >out.raw 2>err.raw
  tr -d '\r' <out.raw >out
  grep -qE "^  hint          found .*drv.$(printf 'RARUR%02d.INT' "$INSTANCE"), but the driver reads $(printf 'RARUR%02d.INT' "$INSTANCE") from the working directory only" out ||
    Fail "check does not name the file beside the driver: $(cat out)"
  mv "drv/$(printf 'RARUR%02d.INT' "$INSTANCE")" .

  # Views: the bit pattern in the element's width, in the table, the records and the shell.
  Zem read A301100:hex A301100:bin 'A503100[8]:hex' A501800:hex A801000:hex
  ExpectStatus 1 "reads in views, one refused"
  ExpectLine out "A301100:hex    = 0xFABA"
  ExpectLine out "A301100:bin    = 0b1111101010111010"
  ExpectLine out "A503100[8]:hex = [0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80]"
  ExpectLine out "A501800:hex    = 0xC8"
  ExpectLine err "zemhost: A801000:hex: refused: a hex view is for integer gates and blocks, not float"
  Zem read --format jsonl A301100:hex
  grep -qE '"value":-1350,"shown":"0xFABA"\}$' out || Fail "the record keeps no number beside its view: $(cat out)"

  # write --verify reads back: a value the station keeps is confirmed, one it does not (the
  # live counter runs on) is reported, status 1.
  Zem write --verify A301100=0x0578 A601600=7
  ExpectStatus 1 "a verified write of a value the station does not keep"
  ExpectLine out "A301100 = 1400  written and read back"
  grep -qE '^zemhost: A601600: written 7, but read back [0-9]+$' err || Fail "no mismatch reported: $(cat err)"
  # A bit block reads back as the station's elements, not its bits: written, said so, status 0.
  Zem write --verify 'A5031000[8]=1,0,1,0,0,1,0,1' A301100=-1350
  ExpectStatus 0 "a verified write of a bit block and of a value kept"
  ExpectLine out "A5031000[8] = [1, 0, 1, 0, 0, 1, 0, 1]  written (a bit block reads back as the station's elements, so it was not compared)"
  ExpectLine out "A301100     = -1350  written and read back"

  # The shell: writes read back by default, watch and the session recorded to files.
  printf '%s\n' 'write A301100:hex=0x0578' 'write --no-verify A601600=7' 'write A601600=7' \
    'watch --interval 100 --cycles 2 -o watch.csv A301100:hex' 'wrte A301100=1' 'write A301100=-1350' 'quit' >commands
  Zem shell -o session.jsonl --format jsonl <commands
  ExpectStatus 64 "a session with a typo"
  ExpectLine out "A301100:hex = 0x0578  written and read back"
  ExpectLine out "A601600 = 7  written"
  grep -qE '^zemhost: A601600: written 7, but read back [0-9]+$' err || Fail "the shell's write did not report the mismatch"
  ExpectLine err "zemhost: unknown command 'wrte'; did you mean 'write'? (read, write, watch, state, warmstart, help, quit)"
  ExpectLine watch.csv "time,cycle,event,name,address,type,status,value,reason"
  [ "$(grep -cE "^$STAMP,[12],read,A301100:hex,A301100,int16,ok,0x0578,\$" watch.csv)" -eq 2 ] ||
    Fail "watch -o did not record two cycles: $(cat watch.csv)"
  grep -qF '"cycle":0,"event":"write","name":"A301100:hex","address":"A301100","type":"int16","status":"ok","value":1400,"shown":"0x0578"}' session.jsonl ||
    Fail "the session's record lacks the write: $(cat session.jsonl)"
  [ "$(grep -c '"event":"read"' session.jsonl)" -eq 2 ] || Fail "the session's record lacks the watch's reads"

  # Response times to the microsecond in the statistics.
  printf 'name,address,type,count\nsetpoint,A301100,,\n' >gates.csv
  Zem scan gates.csv --cycles 2 --interval 100 --format jsonl
  grep -qE '"statistics":"gate".*"min_us":[0-9]+,"mean_us":[0-9]+,"max_us":[0-9]+,"min_ms":[0-9]+\.[0-9],' out ||
    Fail "no response times in microseconds: $(grep statistics out)"
}

run=""
for entry in "${CASES[@]}"; do
  if [ "${entry%%:*}" = "$CASE" ]; then run=${entry#*:}; fi
done
if [ -z "$run" ]; then echo "unknown case $CASE" >&2; exit 64; fi
"$run"
Dump
if [ "$failures" -ne 0 ]; then
  echo "[$CASE] $failures check(s) failed" >&2
  exit 1
fi
echo "[$CASE] passed"
