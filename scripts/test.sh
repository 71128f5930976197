#!/usr/bin/env bash
# Builds every preset and runs every suite. Installs what it needs when run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
EnsurePackages

start=$(date +%s)
for preset in linux-x64 linux-x86; do
  t0=$(date +%s)
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
  ctest --preset "$preset" -j "$(nproc)"
  echo "== $preset: $(( $(date +%s) - t0 )) s"
done
# The suite again under the address and undefined-behaviour sanitizers, then the fuzz targets.
t0=$(date +%s)
cmake --preset linux-x64-sanitize >/dev/null
cmake --build --preset linux-x64-sanitize -j "$(nproc)"
ctest --preset linux-x64-sanitize -j "$(nproc)"
scripts/fuzz.sh "${RARUR_FUZZ_SECONDS:-15}"
echo "== linux-x64-sanitize and fuzz: $(( $(date +%s) - t0 )) s"

t0=$(date +%s)
cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86 -j "$(nproc)"
if [ -x scripts/windows-tests.sh ]; then scripts/windows-tests.sh; fi
echo "== windows-x86: $(( $(date +%s) - t0 )) s"

# The release packages, unpacked into scratch folders and checked with zemhost check.
t0=$(date +%s)
scripts/package.sh >/dev/null
tests/packages/packages_test.sh
echo "== packages: $(( $(date +%s) - t0 )) s"
echo "== all: $(( $(date +%s) - start )) s"
