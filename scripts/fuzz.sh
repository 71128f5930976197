#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRARUR_FUZZ=ON -DRARUR_TESTS=OFF >/dev/null
cmake --build build/fuzz --target fuzz_address fuzz_init_file fuzz_reply
for target in fuzz_address fuzz_init_file fuzz_reply; do
  mkdir -p "build/fuzz/corpus/$target"
  echo "== $target: ${seconds} s"
  (cd build/fuzz && "./fuzz/$target" -max_total_time="$seconds" -max_len=512 -print_final_stats=0 \
     "corpus/$target" 2>&1 | tail -n 3)
done
