# A day (or any number of cycles) of the demo plant's scan at one cycle a second, as zemhost
# scan writes it: FORM=wide (a row per cycle) or FORM=long (a record per gate and cycle).
#   awk -v FORM=wide -v CYCLES=86400 [-v SPIKE=N] [-v FAILED=1] -f day_of_scan.awk
# The signals move as the simulated plant's do: a slow sine on speed and level, a ramp on the
# Philips words (all elements alike), bits that change every few minutes, small noise on the
# temperatures. SPIKE puts one reading of 99999 on speed in that cycle; FAILED=1 makes every
# second cycle's reads of speed and level fail.
BEGIN {
  base = 1777982400   # 2026-05-05T12:00:00Z
  split("speed setpoint parts status status_bit4 running temp_offset line_name zone_temps mode_philips philips_words level db11_first db11_words refresh_states cr1_state", gate, " ")
  split("float int16 uint32 uint16 bool bool int8 string int16[8] uint16 uint16[64] float int16 int16[4] uint8 uint8", type, " ")
  name["mode_philips"] = "\"mode, Philips\""
  if (FORM == "wide") {
    line = "time,cycle"
    for (g = 1; g <= 16; g++) {
      n = Count(type[g])
      if (n == 0) line = line "," Name(gate[g])
      for (k = 0; k < n; k++) line = line "," gate[g] "[" k "]"
    }
    print line ",failed,skipped,overrun_ms"
  } else {
    print "time,cycle,event,name,address,type,status,value,reason"
  }
  for (c = 0; c < CYCLES; c++) {
    stamp = strftime("%Y-%m-%dT%H:%M:%S", base + c, 1)
    failed = FAILED && c % 2 == 1
    line = stamp ".000Z," (c + 1)
    for (g = 1; g <= 16; g++) {
      v = Value(gate[g], c)
      bad = failed && (gate[g] == "speed" || gate[g] == "level")
      if (FORM == "wide") {
        n = Count(type[g])
        if (n == 0) line = line "," (bad ? "" : v)
        else { gsub(/[\[\] ]/, "", v); line = line "," (bad ? "" : v) }
        continue
      }
      value = v ~ /,/ ? "\"" v "\"" : v
      printf "%s.%03dZ,%d,read,%s,A%d,%s,%s,%s,%s\n", stamp, g, c + 1, Name(gate[g]), 301000 + g, type[g],
        bad ? "error" : "ok", bad ? "" : value, bad ? "station not reachable" : ""
    }
    if (FORM == "wide") print line "," (failed ? "speed;level" : "") ",,0"
  }
}
function Name(g) { return g in name ? name[g] : g }
function Count(t) { return t ~ /\[/ ? substr(t, index(t, "[") + 1) + 0 : 0 }
function Value(g, c,    v, k) {
  if (g == "speed") return c == SPIKE ? 99999 : sprintf("%.4f", 1400 + 60 * sin(c / 900))
  if (g == "setpoint") return 1350 + 50 * (int(c / 3600) % 2)
  if (g == "parts") return 12000 + int(c / 7)
  if (g == "status") return 240 + 16 * (int(c / 600) % 2)
  if (g == "status_bit4") return int(c / 600) % 2
  if (g == "running") return int(c / 1800) % 2
  if (g == "temp_offset") return -3 + c % 3
  if (g == "line_name") return "Line 1 conveyor"
  if (g == "zone_temps") { v = ""; for (k = 0; k < 8; k++) v = v (k ? ", " : "") (181 + k + (c % 5 == 0)); return "[" v "]" }
  if (g == "mode_philips") return 2
  if (g == "philips_words") { v = ""; for (k = 0; k < 64; k++) v = v (k ? ", " : "") (125 + c % 1500); return "[" v "]" }
  if (g == "level") return sprintf("%.6f", 40 + 50 * sin(c / 1300))
  if (g == "db11_first") return 10
  if (g == "db11_words") return "[10, 20, 30, 40]"
  if (g == "refresh_states") return 0
  return 1
}
