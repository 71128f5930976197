#!/usr/bin/env bash
# Builds the benchmarks for linux-x64 and linux-x86, runs each (median of 3 repetitions) and
# writes one Markdown table of the ratios to their floors to build/bench.md and standard output.
# Benchmark arguments may follow, e.g. --benchmark_filter=Siemens.
# Then, where Wine and the mingw toolchain are installed, the same for RARUR.DLL under Wine
# (median of 5) and the greedy processes on one instance of it, appended to both.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
EnsurePackages

# RARUR.DLL under Wine: the bench's rows beside its floors and the i686 Linux figures of this
# run, then the greedy processes on one instance. A Wine prefix and server of the bench's own,
# so that it meets no test run of the same build.
WindowsBench() {
  if ! command -v i686-w64-mingw32-g++-win32 >/dev/null || ! command -v wine >/dev/null ||
    ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; then
    echo
    echo "Windows (RARUR.DLL under Wine): skipped, Wine for 32-bit programs or the mingw toolchain is not installed"
    return 0
  fi
  local build=build/windows-x86 started=$SECONDS
  cmake --preset windows-x86 >/dev/null
  cmake --build --preset windows-x86 --target rarur_win_bench rarur_win_fairness -j "$(nproc)" >/dev/null
  (
    source scripts/wine-env.sh
    WineUse "$build/bench" || exit 1
    trap WineStop EXIT
    local load
    load=$(uptime | sed 's/.*load average: //')
    wine "$build/bench/rarur_win_bench.exe" --tsv "$(WinePath "$build/bench.tsv")" >"$build/bench.log" 2>&1 || exit 1
    wine "$build/bench/rarur_win_fairness.exe" 2 >"$build/fairness.log" 2>&1 || exit 1
    # Again with the program and a fresh Wine server of its own on one CPU: a call on a kernel
    # object is a round trip to the server, and across CPUs this machine's wake-ups dominate it.
    local cpu=$(($(nproc) - 1))
    wineserver -k >/dev/null 2>&1; wineserver -w
    taskset -c "$cpu" wine "$build/bench/rarur_win_bench.exe" --tsv "$(WinePath "$build/bench-one-cpu.tsv")" \
      >"$build/bench-one-cpu.log" 2>&1 || exit 1
    echo
    echo "Windows: RARUR.DLL (mingw i686) under $(wine --version), median of 5, load average $load at the start;"
    echo "beside it the same run with Wine and its server on CPU $cpu alone, and the i686 Linux figures of this run"
    echo
    echo "| figure | Wine ns | floor | ratio | one CPU ns | floor | ratio | target | i686 Linux ns | floor | ratio | Windows floor made of |"
    echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|"
    awk -F'\t' '
      FILENAME == ARGV[1] { linux[$1] = $2 " | " $3 " | " $4; next }
      FILENAME == ARGV[2] { one[$1] = $2 " | " $3 " | " $4; next }
      { printf "| %s | %s | %s | %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, ($1 in one) ? one[$1] : "- | - | -", $5,
          ($1 in linux) ? linux[$1] : "- | - | -", $6 }
    ' build/linux-x86/bench.tsv "$build/bench-one-cpu.tsv" "$build/bench.tsv"
    echo
    echo "Each row of the Windows run (Wine/ rows: what Wine itself costs, for comparison; LogLine one line"
    echo "of the cold start's log formatted by TALPRO.DLL), then of the run on one CPU:"
    echo
    sed -n '/^| row /,/^$/p' "$build/bench.log"
    sed -n '/^| row /,/^$/p' "$build/bench-one-cpu.log"
    echo "Greedy processes on one instance of RARUR.DLL under Wine (the simulated card, 2 s a row):"
    echo
    sed -n '/^| path /,$p' "$build/fairness.log"
    echo
    echo "(the Windows part took $((SECONDS - started)) s with its build)"
  ) || echo "Windows (RARUR.DLL under Wine): FAILED, see $build/bench.log and $build/fairness.log"
}

presets=(linux-x64 linux-x86)
for preset in "${presets[@]}"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target rarur_bench -j "$(nproc)" >/dev/null
done

# The instance mutex lives in /dev/shm, which is machine-wide: as root the runs get their own.
RunIsolated() {
  if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null; then
    unshare -m --propagation private bash -c 'mount -t tmpfs -o mode=1777 none /dev/shm && "$@"' run "$@"
  else
    "$@"
  fi
}

for preset in "${presets[@]}"; do
  echo "== $preset" >&2
  RARUR_BENCH_TSV="$PWD/build/$preset/bench.tsv" RunIsolated "build/$preset/bench/rarur_bench" \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true --benchmark_min_time=0.2 "$@" \
    > "build/$preset/bench.log"
done

{
  echo "| figure | x86-64 ns | floor | ratio | i686 ns | floor | ratio | target | floor made of |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---|"
  awk -F'\t' '
    FNR == NR { x64[$1] = $2 "\t" $3 "\t" $4; order[n++] = $1; target[$1] = $5; what[$1] = $6; next }
    { x86[$1] = $2 "\t" $3 "\t" $4; if (!($1 in x64)) { order[n++] = $1; target[$1] = $5; what[$1] = $6 } }
    END {
      for (i = 0; i < n; i++) {
        k = order[i]
        split((k in x64) ? x64[k] : "-\t-\t-", a, "\t")
        split((k in x86) ? x86[k] : "-\t-\t-", b, "\t")
        printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", k, a[1], a[2], a[3], b[1], b[2], b[3], target[k], what[k]
      }
    }' build/linux-x64/bench.tsv build/linux-x86/bench.tsv
} | tee build/bench.md

WindowsBench | tee -a build/bench.md
