#!/usr/bin/env bash
# Builds the release packages of every platform into build/packages/PRESET/:
#   windows-x86   rarur-driver-VERSION-windows-x86.zip, rarur-testkit-simulated-card-VERSION-windows-x86.zip
#   linux-x64/x86 the same pair (and rarur-dev) as .tar.gz, and the Debian packages rarur-driver,
#                 libtalpro1, rarur-testkit, rarur-dev and their -dbgsym (packaging/debian/)
# each with its .sha256.   package.sh [PRESET...]   (default: linux-x64 linux-x86 windows-x86)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
EnsurePackages

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(linux-x64 linux-x86 windows-x86)
jobs=$(nproc)
[ "$jobs" -le 6 ] || jobs=6
for preset in "${presets[@]}"; do
  out="$(pwd)/build/packages/$preset"
  targets=(rarur talpro cif32 zemhost cifsim)
  case $preset in linux-x64) arch=amd64 ;; linux-x86) arch=i386 ;; *) arch= ;; esac
  [ -z "$arch" ] || targets+=(rarur_man_pages)
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" --target "${targets[@]}"
  rm -rf "$out"
  mkdir -p "$out"
  (cd "build/$preset" && cpack -B "$out" >/dev/null)
  # cpack's own working tree stays out of the release folder.
  rm -rf "$out/_CPack_Packages"
  if [ -n "$arch" ]; then
    packaging/debian/build-debs.sh "build/$preset" "$out" "$arch"
    (cd "$out" && for deb in *.deb; do sha256sum "$deb" >"$deb.sha256"; done)
  fi
  echo "== $preset:"
  (cd "$out" && ls -1 | sed 's/^/   /')
done
