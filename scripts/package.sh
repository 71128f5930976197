#!/usr/bin/env bash
# Builds the release packages of every platform into build/packages/PRESET/:
#   windows-x86   rarur-driver-VERSION-windows-x86.zip, rarur-testkit-simulated-card-VERSION-windows-x86.zip
#   linux-x64/x86 the same pair (and rarur-dev) as .tar.gz, and the Debian packages rarur-driver,
#                 rarur-testkit, rarur-dev
# each with its .sha256.   package.sh [PRESET...]   (default: linux-x64 linux-x86 windows-x86)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
EnsurePackages

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(linux-x64 linux-x86 windows-x86)
for preset in "${presets[@]}"; do
  out="$(pwd)/build/packages/$preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)" --target rarur talpro cif32 zemhost cifsim
  rm -rf "$out"
  mkdir -p "$out"
  (cd "build/$preset" && cpack -B "$out" >/dev/null)
  # cpack's own working tree stays out of the release folder.
  rm -rf "$out/_CPack_Packages"
  echo "== $preset:"
  (cd "$out" && ls -1 | sed 's/^/   /')
done
