#!/usr/bin/env bash
# Builds the benchmarks for linux-x64 and linux-x86, runs each (median of 3 repetitions) and
# writes one Markdown table of the ratios to their floors to build/bench.md and standard output.
# Benchmark arguments may follow, e.g. --benchmark_filter=Siemens.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
EnsurePackages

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
