# End-to-end cases of zemhost under bad conditions, sourced by e2e.sh (which runs them with its
# helpers): outputs that cannot take what is written, clients of the Prometheus endpoint that
# hold their connections, an instance's object that changes size under the monitor, another
# user's instance, and card libraries that are damaged or are no library at all.
CASES+=(output_full:CaseOutputFull output_small_disk:CaseOutputSmallDisk prometheus_clients:CasePrometheusClients
  monitor_object:CaseMonitorObject check_broken_library:CaseCheckBrokenLibrary)

# Instances of their own, outside the numbers of every other test and benchmark of the same
# build (the host-day cases take 20 to 24 or 30 to 34, the dead owner's 30 to 32 or 35 to 37,
# the load test 33 or 38, the counters' benchmark 6 and 7 or 8 and 9): 35 to 39 (64-bit Linux),
# 20 to 24 (32-bit), 30 to 34 (Windows).
BadFixture() {
  local numbers=(35 36 37 38 39)
  if [ "${DRIVER##*.}" != "so" ]; then numbers=(30 31 32 33 34)
  elif [ "$(od -An -tu1 -j4 -N1 "$DRIVER" 2>/dev/null | tr -d ' ')" = "1" ]; then numbers=(20 21 22 23 24); fi
  Fixture 0 "${numbers[$1]}"
}

UnderWine() { [ "$(basename "${ZEMHOST[0]}")" = wine ]; }

# A full device: each command that writes there ends with the file's name, the reason and exit
# status 2, standard output as well as --output.
CaseOutputFull() {
  BadFixture 0
  if [ ! -w /dev/full ]; then echo "[$CASE] no /dev/full here; not tested"; return; fi
  printf 'name,address,type,count\nspeed,A801000,,\nsetpoint,A301100,,\n' >gates.csv
  local row args target
  while IFS='|' read -r target args; do
    read -r -a words <<<"$args"
    if [ "$target" = "standard output" ]; then
      "${ZEMHOST[@]}" --driver "$DRIVER" -i "$INSTANCE" --timeout 50 -q "${words[@]}" >/dev/full 2>err.raw
    else
      "${ZEMHOST[@]}" --driver "$DRIVER" -i "$INSTANCE" --timeout 50 -q "${words[@]}" >out 2>err.raw
    fi
    STATUS=$?
    tr -d '\r' <err.raw >err
    ExpectStatus 2 "$args into a full device"
    grep -qF "zemhost: cannot write $target: No space left on device" err ||
      Fail "$args: no message naming $target and the reason: $(head -c 300 err)"
  done <<ROWS
/dev/full|read A801000 A301100 -o /dev/full
/dev/full|read A801000 --format jsonl -o /dev/full
/dev/full|state -o /dev/full
/dev/full|info -o /dev/full
/dev/full|scan gates.csv --cycles 3 --interval 10 --format csv -o /dev/full
standard output|read A801000
standard output|write A301100=-1350
standard output|scan gates.csv --cycles 3 --interval 10
ROWS
}

# A file system that fills during a scan: the scan ends there with a message and exit status 2,
# the file keeps whole records only, and the statistics come on standard error. A reader of
# standard output that goes away ends a scan quietly. --daily refuses a folder at once.
CaseOutputSmallDisk() {
  BadFixture 1
  printf 'name,address,type,count\nspeed,A801000,,\nsetpoint,A301100,,\n' >gates.csv
  mkdir adir
  local folder
  for folder in adir/ adir; do
    Zem scan gates.csv --cycles 2 -o "$folder" --daily
    ExpectStatus 64 "scan -o $folder --daily"
    grep -qF "zemhost: --daily needs a file name to make the day files from, not the folder $folder" err ||
      Fail "scan -o $folder --daily: no message naming the folder: $(head -c 300 err)"
  done
  Zem scan gates.csv --cycles 2 -o adir/.csv --daily
  ExpectStatus 64 "scan -o adir/.csv --daily, a name without a base"
  [ -z "$(ls -A adir)" ] || Fail "a refused --daily left files in the folder: $(ls -A adir)"

  local args
  for args in "scan gates.csv --cycles 400 --interval 10 --format csv" "--version"; do
    read -r -a words <<<"$args"
    "${ZEMHOST[@]}" --driver "$DRIVER" -i "$INSTANCE" --timeout 50 -q "${words[@]}" 2>err.raw | head -c 10 >out
    STATUS=${PIPESTATUS[0]}
    tr -d '\r' <err.raw >err
    ExpectStatus 0 "$args whose reader went away after ten bytes"
    grep -q 'cannot write' err && Fail "$args: a closed pipe was reported as a failed write: $(cat err)"
  done

  # A file removed while a scan writes it: what is written after goes nowhere.
  if ! UnderWine; then
    "${ZEMHOST[@]}" --driver "$DRIVER" -i "$INSTANCE" --timeout 50 -q scan gates.csv --interval 50 --format csv \
      -o removed.csv >out 2>err.raw &
    BACKGROUND=$!
    local waited=0
    until [ "$(wc -l <removed.csv 2>/dev/null || echo 0)" -ge 5 ] || [ $waited -ge 600 ]; do sleep 0.1; waited=$((waited + 1)); done
    rm -f removed.csv
    waited=0
    while kill -0 "$BACKGROUND" 2>/dev/null && [ $waited -lt 50 ]; do sleep 0.1; waited=$((waited + 1)); done
    kill -0 "$BACKGROUND" 2>/dev/null && Fail "the scan went on writing a removed file"
    kill -INT "$BACKGROUND" 2>/dev/null
    wait "$BACKGROUND"
    STATUS=$?
    BACKGROUND=
    tr -d '\r' <err.raw >err
    ExpectStatus 2 "a scan whose file was removed"
    grep -qF "zemhost: cannot write removed.csv: it was removed while being written" err ||
      Fail "no message that the file was removed: $(head -c 300 err)"
  fi

  # Wine's server, which opens the files, runs outside a mount namespace made here.
  if UnderWine || [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null; then
    echo "[$CASE] under Wine, or not root: the small file system is not tested"
    return
  fi
  mkdir small
  local command form named lines bad
  # Written by --output, and by standard output sent to the file.
  for form in output redirect; do
    # 56 KB of the 64 leave room for some 50 cycles of the 100.
    printf -v command '%q ' "${ZEMHOST[@]}" --driver "$DRIVER" -i "$INSTANCE" --timeout 50 -q scan gates.csv \
      --cycles 100 --interval 10 --format csv
    if [ $form = output ]; then command+=" -o small/scan.csv"; named=small/scan.csv
    else command+=" >small/scan.csv"; named="standard output"; fi
    unshare -m --propagation private bash -c "mount -t tmpfs -o size=64k none small && head -c 57344 /dev/zero \
      >small/filler && $command; echo \$? >status; cp small/scan.csv kept.csv" >out 2>err.raw
    STATUS=$(cat status)
    tr -d '\r' <err.raw >err
    ExpectStatus 2 "a scan into a file system that fills ($form)"
    grep -qF "zemhost: cannot write $named: No space left on device" err ||
      Fail "$form: no message naming $named and the reason: $(head -c 300 err)"
    grep -qF -- "--- statistics after " err || Fail "$form: the statistics did not come on standard error"
    lines=$(wc -l <kept.csv)
    { [ "$lines" -gt 10 ] && [ "$lines" -lt 201 ]; } ||
      Fail "$form: the file holds $lines lines; expected the disk to fill mid-scan"
    [ "$(tail -c 1 kept.csv | od -An -c | tr -d ' ')" = '\n' ] ||
      Fail "$form: the file ends in a cut line: $(tail -c 80 kept.csv)"
    bad=$(tail -n +2 kept.csv | grep -cvE "^$STAMP,[0-9]+,(read,[a-z]+,A[0-9]+,[a-z0-9]+,ok,[-0-9.]+,|overrun,.*\")\$")
    [ "$bad" -eq 0 ] || Fail "$form: $bad line(s) of the file are not whole records"
  done
}

# Starts a scan of the fixture's instance in the background and waits for its third record, so
# that the instance runs with its counters.
StartBackgroundScan() {
  printf 'name,address,type,count\nspeed,A801000,,\noffline,D301000,,\n' >background.csv
  "${ZEMHOST[@]}" --driver "$DRIVER" -i "$INSTANCE" --timeout 50 -q scan background.csv --interval 100 \
    --format jsonl >scan.raw 2>scan.err &
  BACKGROUND=$!
  local waited=0
  until [ "$(grep -c '"name":"speed"' scan.raw)" -ge 3 ] || [ $waited -ge 600 ]; do sleep 0.1; waited=$((waited + 1)); done
  [ "$(grep -c '"name":"speed"' scan.raw)" -ge 3 ] || Fail "the background scan did not run: $(head -c 300 scan.err)"
}

StopBackgroundScan() {
  kill -INT "$BACKGROUND" 2>/dev/null
  wait "$BACKGROUND" 2>/dev/null
  BACKGROUND=
}

# The endpoint's address is one [ADDRESS:]PORT; its scrapes are valid for promtool and take
# under a second while two clients send their requests a byte a second.
CasePrometheusClients() {
  BadFixture 2
  local port other given
  port=$(FreePort)
  other=$(FreePort)
  for given in "$port,127.0.0.1:$other" "127.0.0.1:$port,$other" "+$port" "${port}s" "localhost:$port" \
    "127.0.0.1:" "256.0.0.1:$port" "[::1:$port"; do
    # Refused at once; an endpoint that took the address would serve until stopped.
    timeout 10 "${ZEMHOST[@]}" -i "$INSTANCE" monitor --prometheus "$given" >out 2>err.raw
    STATUS=$?
    tr -d '\r' <err.raw >err
    ExpectStatus 64 "--prometheus $given"
    grep -qF "zemhost: --prometheus takes one [ADDRESS:]PORT" err || Fail "--prometheus $given: $(head -c 300 err)"
  done

  StartBackgroundScan
  "${ZEMHOST[@]}" -i "$INSTANCE" monitor --prometheus "$port" >prometheus.out 2>prometheus.err &
  MONITOR=$!
  local waited=0
  until curl -sf "http://127.0.0.1:$port/metrics" >metrics 2>/dev/null || ! kill -0 "$MONITOR" 2>/dev/null ||
    [ $waited -ge 100 ]; do sleep 0.1; waited=$((waited + 1)); done
  if grep -q "has no Prometheus endpoint" prometheus.err; then
    echo "[$CASE] this zemhost has no Prometheus endpoint; its scrapes are not tested"
    StopBackgroundScan
    return
  fi
  grep -qxF "rarur_up{rarur_instance=\"$INSTANCE\"} 1" metrics ||
    Fail "the endpoint does not see the scan (endpoint: $(head -c 300 prometheus.err); scan: $(head -c 300 scan.err))"
  grep -q '[{,]instance=' metrics && Fail "a series carries the label instance, which Prometheus gives the target"
  # Series of failures that have not happened are there at 0.
  ExpectLine metrics "rarur_failures_total{rarur_instance=\"$INSTANCE\",cr=\"1\",kind=\"reply_timeout\"} 0"
  ExpectLine metrics "rarur_faults_total{rarur_instance=\"$INSTANCE\",cr=\"1\",code=\"other\"} 0"
  ExpectLine metrics "rarur_remote_errors_total{rarur_instance=\"$INSTANCE\",cr=\"1\",class=\"other\",code=\"other\"} 0"
  ExpectLine metrics "rarur_last_failure_timestamp_seconds{rarur_instance=\"$INSTANCE\",cr=\"1\"} 0"
  if command -v promtool >/dev/null; then
    # A second scrape, so that the web server's own figures have something to show.
    curl -sf "http://127.0.0.1:$port/metrics" >metrics
    promtool check metrics <metrics >promtool.out 2>&1 || Fail "promtool check metrics: $(head -c 600 promtool.out)"
    [ ! -s promtool.out ] || Fail "promtool check metrics: $(head -c 600 promtool.out)"
  else
    Fail "promtool is not installed (scripts/setup.sh installs it)"
  fi

  local slow=()
  for _ in 1 2; do
    python3 - "$port" <<'PY' &
import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
try:
    for byte in b"GET /metrics HTTP/1.1\r\nHost: x\r\nX-Slow: " + b"a" * 40:
        s.send(bytes([byte]))
        time.sleep(1)
except OSError:
    pass
PY
    slow+=($!)
  done
  sleep 0.5
  local scrape took
  for scrape in 1 2 3 4; do
    took=$(curl -s -o scrape.out -w '%{time_total}' --max-time 10 "http://127.0.0.1:$port/metrics")
    grep -q '^rarur_up' scrape.out || Fail "scrape $scrape beside two slow clients got no metrics"
    awk -v t="$took" 'BEGIN { exit !(t < 1.0) }' || Fail "scrape $scrape beside two slow clients took $took s"
    sleep 0.7
  done
  kill "${slow[@]}" 2>/dev/null
  wait "${slow[@]}" 2>/dev/null
  kill -INT "$MONITOR"
  wait "$MONITOR"
  STATUS=$?
  ExpectStatus 0 "the Prometheus endpoint ended by Ctrl-C"
  MONITOR=
  StopBackgroundScan
}

# Writes an instance object as the driver lays it out, its counters record with CR 1 in slot 0
# and a last failure whose text is given in hex (python3 MakeObject PATH TEXT-HEX [spoil]):
# spoil "map" fills the CR-to-slot map with 0xFF.
MakeObject() {
  python3 - "$@" <<'PY'
import struct, sys
path, text, spoil = sys.argv[1], bytes.fromhex(sys.argv[2]), sys.argv[3] if len(sys.argv) > 3 else ""
obj = bytearray(4096 + 65536)
base = 4096 + 256                      # the shared bytes, then the counters record
record_bytes = 880 + 65 * 816
struct.pack_into("<IIQII", obj, base, 0x52544E43, 2, 1700000000000000, record_bytes, 1)
obj[base + 112 + 1] = 1                # CR 1 in slot 0
if spoil == "map":
    obj[base + 112:base + 112 + 256] = b"\xff" * 256
slot = base + 880
struct.pack_into("<II", obj, slot, 1, 1)
struct.pack_into("<QQII", obj, slot + 680, 2, 1700000000000000, 5, 128)
obj[slot + 704:slot + 704 + len(text)] = text
open(path, "wb").write(obj)
PY
}

# The monitor reads another process's object without trusting it: an object that is cut and
# grown again while it reads, another user's object, texts that are not UTF-8 and a record
# whose indexes lie outside it.
CaseMonitorObject() {
  BadFixture 3
  if [ "${DRIVER##*.}" != "so" ] || ! command -v flock >/dev/null; then
    echo "[$CASE] no POSIX shared memory here; not tested"
    return
  fi
  local object holder
  object=/dev/shm/$(printf 'SEMZEMPH%02d' "$INSTANCE")
  # A text of Latin-1 bytes, an escape and a valid UTF-8 character.
  MakeObject "$object" "$(printf 'Fehler %s' '' | od -An -tx1 | tr -d ' \n')e4f6fc1b5b324ac3a4"
  chmod 600 "$object"
  # A holder of the object's lock, as a process of the instance is.
  ( exec 9<"$object"; flock -s 9; exec sleep 60 ) &
  holder=$!
  BACKGROUND=$holder
  sleep 0.2
  Zem monitor --once --format jsonl
  ExpectStatus 0 "monitor --once of a held object"
  python3 -c 'import json, sys
for line in open(sys.argv[1], "rb"):
    json.loads(line.decode("utf-8"))' out || Fail "the monitor's JSON is not valid UTF-8 JSON: $(head -c 300 out)"
  grep -qF 'Fehler \u00e4\u00f6\u00fc\u001b[2J'$'\xc3\xa4' out || Fail "the text's bytes are not in the JSON: $(head -c 900 out)"
  Zem monitor --once
  ExpectStatus 0 "monitor --once as a table"
  grep -q $'\033' out && Fail "a control byte of the shared record reached the terminal"

  # Cut to the mutex's own page and grown again, over and over, while monitors read it.
  ( end=$((SECONDS + 4)); while [ $SECONDS -lt $end ]; do truncate -s 4096 "$object"; truncate -s 69632 "$object"; done ) &
  local cutter=$! died=0 turn
  "${ZEMHOST[@]}" -i "$INSTANCE" monitor --format jsonl --interval 10 >live.out 2>live.err &
  MONITOR=$!
  for turn in $(seq 1 40); do
    "${ZEMHOST[@]}" -i "$INSTANCE" monitor --once --format jsonl >/dev/null 2>once.err
    [ $? -ge 128 ] && died=$((died + 1))
  done
  wait "$cutter"
  kill -INT "$MONITOR"
  wait "$MONITOR"
  STATUS=$?
  MONITOR=
  ExpectStatus 0 "a live monitor of an object cut and grown while it read"
  [ "$died" -eq 0 ] || Fail "$died of 40 monitor --once runs died of a signal while the object changed size"

  # A record whose CR-to-slot map points past its slots is not shown.
  MakeObject "$object" 00 map
  Zem monitor --once --format jsonl
  ExpectStatus 2 "monitor --once of a record that fails its checks"
  ExpectLine err "zemhost: the counters of instance $INSTANCE fail their checks, so they are not shown: CR 0 is mapped to slot 254 of 65"
  [ ! -s out ] || Fail "a record that fails its checks was shown: $(head -c 200 out)"

  # Another user's instance is named with its owner.
  if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1; then
    MakeObject "$object" 00
    chown nobody "$object"
    Zem monitor --once
    ExpectStatus 1 "monitor --once of another user's instance"
    ExpectLine err "zemhost: instance $INSTANCE is run by user nobody; its counters are readable only by that user"
  else
    echo "[$CASE] not root: another user's instance is not tested"
  fi
  kill "$holder" 2>/dev/null
  wait "$holder" 2>/dev/null
  BACKGROUND=
}

# zemhost check on a card library that is damaged or no library at all: each is named in
# words with exit status 2, within seconds, and check itself never crashes or hangs.
CaseCheckBrokenLibrary() {
  BadFixture 4
  local card real driver
  if [ "${DRIVER##*.}" = "so" ]; then card=libcif32.so; real="$LIBDIR/sim/libcif32.so"
  else card=CIF32DLL.DLL; real="$LIBDIR/CIF32DLL.DLL"; fi
  mkdir alone
  cp "$DRIVER" alone/
  driver="$PWD/alone/$(basename "$DRIVER")"
  local size rows=()
  size=$(wc -c <"$real")
  if [ "${DRIVER##*.}" = "so" ]; then
    for cut in 1000 40000 100000; do rows+=("cut:$cut|is damaged: its "); done
    rows+=("fifo|is not a library: it is a FIFO, not a regular file")
    # A library whose loading crashes the loader (its constructor raises SIGBUS).
    local bits=""
    [ "$(od -An -tu1 -j4 -N1 "$DRIVER" | tr -d ' ')" = "1" ] && bits=-m32
    printf '#include <signal.h>\n__attribute__((constructor)) static void Crash(void) { raise(SIGBUS); }\n' >crash.c
    if cc $bits -shared -fPIC -o crash.lib crash.c 2>/dev/null; then rows+=("crash|is damaged: the loader crashed with SIGBUS")
    else echo "[$CASE] no C compiler for $bits: the crashing loader is not tested"; fi
  else
    rows+=("pe:names-count|is damaged: its export table" "pe:names-table|is damaged: its export table"
      "pe:name-rva|is damaged: its export table")
    # A DLL whose entry point faults past every handler of the loader's (it empties the
    # thread's handler chain first), so that the fault ends the process that loads it.
    cat >crash.c <<'C'
#include <windows.h>
BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        ((NT_TIB*)NtCurrentTeb())->ExceptionList = (struct _EXCEPTION_REGISTRATION_RECORD*)-1;
        *(volatile int*)0 = 1;
    }
    return TRUE;
}
C
    if i686-w64-mingw32-gcc -shared -o crash.lib crash.c 2>/dev/null; then
      rows+=("crash|is damaged: the loader crashed with an access violation (0xC0000005)")
    else echo "[$CASE] no i686-w64-mingw32-gcc: the crashing loader is not tested"; fi
  fi
  rows+=("text|is not a library: it has no")
  local row what expected
  for row in "${rows[@]}"; do
    what=${row%%|*}
    expected=${row#*|}
    rm -f "alone/$card"
    case $what in
      cut:*) head -c "${what#cut:}" "$real" >"alone/$card" ;;
      fifo) mkfifo "alone/$card" ;;
      crash) cp crash.lib "alone/$card" ;;
      text) printf 'DevOpenDriver\nnot a library, a text that carries the name\n' >"alone/$card" ;;
      pe:*) python3 "$HERE/spoil_pe_exports.py" "$real" "alone/$card" "${what#pe:}" ;;
    esac
    (unset LD_LIBRARY_PATH; timeout 60 "${ZEMHOST[@]}" --driver "$driver" -q check >out.raw 2>err.raw)
    STATUS=$?
    tr -d '\r' <out.raw >out
    ExpectStatus 2 "check with $card as $what"
    echo "[$CASE] $what: $(grep -F "$card" out | head -n 1)"
    grep -F "$card $expected" out >/dev/null || Fail "check with $card as $what does not say '$expected': $(head -n 3 out)"
  done
}
