# End-to-end cases of zemhost under bad conditions, sourced by e2e.sh (which runs them with its
# helpers): outputs that cannot take what is written, clients of the Prometheus endpoint that
# hold their connections, an instance's object that changes size under the monitor, another
# user's instance, and card libraries that are damaged or are no library at all.
CASES+=(output_full:CaseOutputFull output_small_disk:CaseOutputSmallDisk)

# Instances of their own, outside every other case's numbers: 20 to 24 (64-bit Linux), 25 to
# 29 (32-bit), 30 to 34 (Windows).
BadFixture() {
  local base=20
  if [ "${DRIVER##*.}" != "so" ]; then base=30
  elif [ "$(od -An -tu1 -j4 -N1 "$DRIVER" 2>/dev/null | tr -d ' ')" = "1" ]; then base=25; fi
  Fixture 0 $((base + $1))
}

UnderWine() { [ "$(basename "${ZEMHOST[0]}")" = wine ]; }

# A full device: each command that writes there ends with the file's name, the reason and exit
# status 2, standard output as well as --output.
CaseOutputFull() {
  BadFixture 0
  if [ ! -w /dev/full ] || UnderWine; then echo "[$CASE] no /dev/full here; not tested"; return; fi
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

  "${ZEMHOST[@]}" --driver "$DRIVER" -i "$INSTANCE" --timeout 50 -q scan gates.csv --cycles 400 --interval 10 \
    --format csv 2>err.raw | head -n 3 >out
  STATUS=${PIPESTATUS[0]}
  tr -d '\r' <err.raw >err
  ExpectStatus 0 "a scan whose reader went away after three lines"
  grep -q 'cannot write' err && Fail "a closed pipe was reported as a failed write: $(cat err)"

  if UnderWine || [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null; then
    echo "[$CASE] not root under Linux: the small file system is not tested"
    return
  fi
  mkdir small
  local command
  # 56 KB of the 64 leave room for some 50 cycles of the 100.
  printf -v command '%q ' "${ZEMHOST[@]}" --driver "$DRIVER" -i "$INSTANCE" --timeout 50 -q scan gates.csv \
    --cycles 100 --interval 10 --format csv -o small/scan.csv
  unshare -m --propagation private bash -c "mount -t tmpfs -o size=64k none small && head -c 57344 /dev/zero \
    >small/filler && $command; echo \$? >status; cp small/scan.csv kept.csv" >out 2>err.raw
  STATUS=$(cat status)
  tr -d '\r' <err.raw >err
  ExpectStatus 2 "a scan into a file system that fills"
  grep -qF "zemhost: cannot write small/scan.csv: No space left on device" err ||
    Fail "no message naming the file and the reason: $(head -c 300 err)"
  grep -qF -- "--- statistics after " err || Fail "the statistics did not come on standard error"
  local lines
  lines=$(wc -l <kept.csv)
  { [ "$lines" -gt 10 ] && [ "$lines" -lt 201 ]; } || Fail "the file holds $lines lines; expected the disk to fill mid-scan"
  [ "$(tail -c 1 kept.csv | od -An -c | tr -d ' ')" = '\n' ] || Fail "the file ends in a cut line: $(tail -c 80 kept.csv)"
  local bad
  bad=$(tail -n +2 kept.csv | grep -cvE "^$STAMP,[0-9]+,(read,[a-z]+,A[0-9]+,[a-z0-9]+,ok,[-0-9.]+,|overrun,.*\")\$")
  [ "$bad" -eq 0 ] || Fail "$bad line(s) of the file are not whole records"
}
