#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 20); fails when a
# target finds a crash, a leak or undefined behaviour (its reproducer is left in build/fuzz/).
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRARUR_FUZZ=ON -DRARUR_TESTS=OFF >/dev/null || exit 1
cmake --build build/fuzz --target fuzz_address fuzz_init_file fuzz_reply fuzz_shared_block >/dev/null || exit 1
status=0
for target in fuzz_address fuzz_init_file fuzz_reply fuzz_shared_block; do
  corpus="$PWD/build/fuzz/corpus/$target"
  mkdir -p "$corpus"
  if (cd build/fuzz && "./fuzz/$target" -max_total_time="$seconds" -max_len=512 -print_final_stats=1 \
        "$corpus" >"$target.log" 2>&1); then
    echo "== $target: $(grep -m1 -o 'number_of_executed_units: *[0-9]*' "build/fuzz/$target.log"), no fault in ${seconds} s"
  else
    echo "== $target: FAULT FOUND"
    grep -E 'ERROR|SUMMARY|crash-|Test unit written' "build/fuzz/$target.log" | head -n 10
    status=1
  fi
done
exit $status
