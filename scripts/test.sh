#!/usr/bin/env bash
# Builds every preset and runs every suite. Installs what it needs when run as root.
set -euo pipefail
cd "$(dirname "$0")/.."

# Instance mutexes and cards live in /dev/shm, machine-wide: two runs at once (two clones) would
# meet there. The run re-executes itself in a mount namespace of its own with a private
# /dev/shm: as root directly, otherwise in a user namespace where the system allows one. Where
# neither can be had, it runs as it is and says so.
if [ -z "${RARUR_PRIVATE_SHM:-}" ] && command -v unshare >/dev/null 2>&1; then
  export RARUR_PRIVATE_SHM=1
  private='mount -t tmpfs -o mode=1777 none /dev/shm && exec "$0" "$@"'
  if [ "$(id -u)" = 0 ] && unshare -m --propagation private true 2>/dev/null; then
    exec unshare -m --propagation private bash -c "$private" "$PWD/scripts/test.sh" "$@"
  elif unshare -r -m --propagation private bash -c 'mount -t tmpfs none /dev/shm' 2>/dev/null; then
    exec unshare -r -m --propagation private bash -c "$private" "$PWD/scripts/test.sh" "$@"
  fi
  echo "test.sh: no private /dev/shm can be had here; another run at once on this machine may meet this one's objects" >&2
fi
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
