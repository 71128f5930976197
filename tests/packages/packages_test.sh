#!/usr/bin/env bash
# Unpacks the release packages of scripts/package.sh into scratch folders and checks them as a
# user would meet them:
#   Linux (linux-x64, linux-x86): the Debian packages extracted into a scratch root (dpkg -x),
#     no RUNPATH into the build tree, zemhost check and the demo (its plant cifsim.toml) on the
#     test kit, zemhost check on the driver package
#     with the test kit's card library beside it, a C and a C++ program built against the
#     installed development files (pkg-config, and find_package in a small CMake project);
#   Windows (under Wine): both zip files, zemhost check and the demo on the test kit, on the driver package
#     with the test kit's card library beside it, and on a card library that lacks DevReset.
#   packages_test.sh [PRESET...]   (default: those of build/packages)
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
packages="$root/build/packages"
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=($(cd "$packages" 2>/dev/null && ls -d linux-x64 linux-x86 windows-x86 2>/dev/null))
[ ${#presets[@]} -gt 0 ] || { echo "no packages in $packages: run scripts/package.sh"; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failures=0
Fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
Pass() { echo "ok: $*"; }
# Expect STATUS TEXT... -- COMMAND: runs COMMAND, wants its exit status and every text in its output.
Expect() {
  local want=$1 texts=() output status
  shift
  while [ "$1" != "--" ]; do texts+=("$1"); shift; done
  shift
  output=$("$@" 2>&1)
  status=$?
  local text bad=0
  [ "$status" = "$want" ] || bad=1
  for text in "${texts[@]}"; do grep -qF -- "$text" <<<"$output" || bad=1; done
  if [ $bad = 0 ]; then return 0; fi
  echo "   wanted status $want and [${texts[*]}], got status $status from: $*"
  sed 's/^/   | /' <<<"$output"
  return 1
}

CheckLinux() {
  local preset=$1 dir="$packages/$1" m32=()
  local sysroot="$scratch/$preset/root" file bad=0 first=91 second=92
  # Instances of their own per build: an i686 driver refuses the mutex an x86-64 one left.
  [ "$preset" = linux-x86 ] && m32=(-m32) first=93 second=94
  mkdir -p "$sysroot"
  for deb in "$dir"/rarur-driver_*.deb "$dir"/rarur-testkit_*.deb "$dir"/rarur-dev_*.deb; do
    [ -f "$deb" ] || { Fail "$preset: $deb missing"; return; }
    (cd "$dir" && sha256sum -c --quiet "$(basename "$deb").sha256") || Fail "$preset: checksum of $(basename "$deb")"
    dpkg -x "$deb" "$sysroot"
  done
  local usr="$sysroot/usr"
  for file in "$usr/lib/librarur.so" "$usr/bin/zemhost" "$usr/bin/cifsim" "$usr/lib/libtalpro.so" "$usr/lib/rarur-testkit/libcif32.so"; do
    [ -f "$file" ] || { Fail "$preset: ${file#$sysroot} not installed"; bad=1; continue; }
    if readelf -d "$file" | grep -E 'RPATH|RUNPATH' | grep -qF "$root"; then
      Fail "$preset: ${file#$sysroot} has a RUNPATH into the build tree"; bad=1
    fi
  done
  [ -e "$usr/lib/libcif32.so" ] && { Fail "$preset: the simulated card lies on the library path"; bad=1; }
  dpkg -c "$dir"/rarur-driver_*.deb | grep -qE 'cif32|talpro|zemhost' && { Fail "$preset: the driver package holds a stand-in"; bad=1; }
  [ $bad = 0 ] && Pass "$preset: Debian packages by component, simulated card off the library path, no build-tree RUNPATH"

  # The test kit asked for, on its demo: the simulated card, the file read without errors.
  cp "$usr/share/rarur-testkit/demo/RARUR01.INT" "$usr/share/rarur-testkit/demo/RARUR$first.INT"
  if (cd "$usr/share/rarur-testkit/demo" && Expect 0 "kind          SIMULATED" "DevGetInfo        present" \
      "read without errors (6 lines)" -- env LD_LIBRARY_PATH="$usr/lib/rarur-testkit" "$usr/bin/zemhost" -q -i $first check); then
    Pass "$preset: zemhost check on the installed test kit"
  else Fail "$preset: zemhost check on the installed test kit"; fi
  # The demo as its README gives it: the card takes the demo folder's cifsim.toml by itself, and
  # cifsim, installed with it, says so.
  local state="$scratch/$preset/state"
  if (cd "$usr/share/rarur-testkit/demo" && Expect 0 "cifsim: plant cifsim.toml" "cycle 1 of 1" -- \
      env -u CIFSIM_PLANT CIFSIM_STATE_DIR="$state" LD_LIBRARY_PATH="$usr/lib/rarur-testkit" \
      "$usr/bin/zemhost" -q -i $first --timeout 100 scan gates.csv --cycles 1 --interval 100) &&
     (cd "$usr/share/rarur-testkit/demo" && Expect 0 "plant         cifsim.toml" -- \
      env -u CIFSIM_PLANT CIFSIM_STATE_DIR="$state" "$usr/bin/cifsim" status); then
    Pass "$preset: the demo's plant cifsim.toml taken by the card, cifsim installed"
  else Fail "$preset: the demo's plant cifsim.toml taken by the card, cifsim installed"; fi
  # Without the test kit's folder on the path, the driver has no card library, and check says so.
  if (cd "$scratch" && Expect 2 "libcif32.so not found" -- "$usr/bin/zemhost" -q -i $first check); then
    Pass "$preset: without LD_LIBRARY_PATH the simulated card is not found"
  else Fail "$preset: without LD_LIBRARY_PATH the simulated card is not found"; fi

  # The driver's tar.gz with the test kit's libraries beside it, as the driver's RUNPATH finds them.
  local alone="$scratch/$preset/alone" kit="$scratch/$preset/kit"
  mkdir -p "$alone" "$kit"
  tar -xzf "$dir"/rarur-driver-*.tar.gz -C "$alone" --strip-components=1
  tar -xzf "$dir"/rarur-testkit-simulated-card-*.tar.gz -C "$kit" --strip-components=1
  cp "$kit/lib/rarur-testkit/libcif32.so" "$kit/lib/libtalpro.so" "$alone/lib/"
  cp "$alone/share/doc/rarur-driver/example/RARUR01.INT" "$alone/RARUR$second.INT"
  if (cd "$alone" && Expect 0 "card library    $alone/lib/libcif32.so" "kind          SIMULATED" \
      "Init file RARUR$second.INT read without errors" -- "$kit/bin/zemhost" -q -i $second --driver "$alone/lib/librarur.so" check); then
    Pass "$preset: zemhost check on the driver package with the test kit's card library beside it"
  else Fail "$preset: zemhost check on the driver package with the test kit's card library beside it"; fi

  # A card library that lacks DevReset is named, and the driver is not loaded with it.
  local broken="$scratch/$preset/broken"
  mkdir -p "$broken"
  cp "$alone/lib/librarur.so" "$alone/lib/libtalpro.so" "$broken/"
  gcc "${m32[@]}" -shared -fPIC -o "$broken/libcif32.so" tests/packages/incomplete_card.c
  if (cd "$broken" && Expect 2 "DevReset          MISSING" "lacks DevReset (ordinal 7)" -- \
      "$kit/bin/zemhost" -q --driver "$broken/librarur.so" check); then
    Pass "$preset: a card library without DevReset is named"
  else Fail "$preset: a card library without DevReset is named"; fi

  # A C and a C++ host against the installed development files.
  local build="$scratch/$preset/consumer" pc
  mkdir -p "$build"
  pc=$(PKG_CONFIG_PATH="$usr/lib/pkgconfig" pkg-config --cflags --libs talpro) || Fail "$preset: pkg-config talpro"
  if gcc "${m32[@]}" -std=c11 -Wall -Werror -o "$build/c_host" tests/packages/host_program.c $pc &&
     Expect 0 "err reached the sink" -- env LD_LIBRARY_PATH="$usr/lib" "$build/c_host"; then
    Pass "$preset: a C program built with pkg-config talpro"
  else Fail "$preset: a C program built with pkg-config talpro"; fi
  local toolchain=()
  [ "$preset" = linux-x86 ] && toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/linux-i686.cmake")
  if cmake -S tests/packages -B "$build/cmake" -G Ninja "${toolchain[@]}" -DCMAKE_PREFIX_PATH="$usr" >/dev/null &&
     cmake --build "$build/cmake" >/dev/null &&
     Expect 0 "err reached the sink" -- env LD_LIBRARY_PATH="$usr/lib" "$build/cmake/host_program_c" &&
     Expect 0 "C++ host" "RARUR> from C++" -- env LD_LIBRARY_PATH="$usr/lib" "$build/cmake/host_program_cxx"; then
    Pass "$preset: a C and a C++ program built with find_package(talpro)"
  else Fail "$preset: a C and a C++ program built with find_package(talpro)"; fi
}

CheckWindows() {
  local dir="$packages/windows-x86" zip
  for zip in "$dir"/rarur-driver-*.zip "$dir"/rarur-testkit-simulated-card-*.zip; do
    [ -f "$zip" ] || { Fail "windows: $zip missing"; return; }
    (cd "$dir" && sha256sum -c --quiet "$(basename "$zip").sha256") || Fail "windows: checksum of $(basename "$zip")"
    unzip -q "$zip" -d "$scratch/windows"
  done
  local driver kit
  driver=$(ls -d "$scratch"/windows/rarur-driver-*) kit=$(ls -d "$scratch"/windows/rarur-testkit-simulated-card-*)
  unzip -l "$dir"/rarur-driver-*.zip | grep -qiE 'CIF32DLL|TALPRO|zemhost' && Fail "windows: the driver package holds a stand-in"
  head -1 "$kit/README.txt" | grep -q "for trying the driver without hardware" && Pass "windows: the test kit's README says what it is first" ||
    Fail "windows: the test kit's README does not say first that it is for trying without hardware"
  source scripts/wine-env.sh
  WineUse "$root/build/windows-x86" || { Fail "windows: no Wine prefix"; return; }
  # The test kit alone, the driver copied beside zemhost.exe as its README says.
  cp "$driver/RARUR.DLL" "$kit/"
  cp "$kit/demo/RARUR01.INT" "$kit/demo/RARUR61.INT"
  cp "$driver/example/RARUR01.INT" "$driver/example/RARUR62.INT"
  if (cd "$kit/demo" && Expect 0 "ordinal  7    DevReset          present" "kind          SIMULATED" \
      "read without errors (6 lines)" -- wine "$kit/zemhost.exe" -q -i 61 check); then
    Pass "windows: zemhost check in the test kit"
  else Fail "windows: zemhost check in the test kit"; fi
  # The demo as its README gives it: the card takes cifsim.toml there by itself.
  if (cd "$kit/demo" && Expect 0 "cifsim: plant cifsim.toml" "cycle 1 of 1" -- \
      env -u CIFSIM_PLANT CIFSIM_STATE_DIR="$scratch/windows/state" wine "$kit/zemhost.exe" -q -i 61 --timeout 100 \
      scan gates.csv --cycles 1 --interval 100) &&
     (cd "$kit/demo" && Expect 0 "plant         cifsim.toml" -- \
      env -u CIFSIM_PLANT CIFSIM_STATE_DIR="$scratch/windows/state" wine "$kit/cifsim.exe" status); then
    Pass "windows: the demo's plant cifsim.toml taken by the card, cifsim.exe in the test kit"
  else Fail "windows: the demo's plant cifsim.toml taken by the card, cifsim.exe in the test kit"; fi
  # The driver package with the test kit's card library beside it; zemhost in a folder of its own.
  local tool="$scratch/windows/tool"
  mkdir -p "$tool"
  cp "$kit/zemhost.exe" "$kit/TALPRO.DLL" "$tool/"
  cp "$kit/CIF32DLL.DLL" "$driver/"
  if (cd "$driver/example" && Expect 0 "CIF32DLL.DLL" "ordinal 12    DevGetInfo        present" "exports       ZemMain" \
      "kind          SIMULATED" "read without errors (6 lines)" -- wine "$tool/zemhost.exe" -q -i 62 --driver "$(WinePath "$driver/RARUR.DLL")" check); then
    Pass "windows: zemhost check on the driver package with the test kit's card library beside it"
  else Fail "windows: zemhost check on the driver package with the test kit's card library beside it"; fi
  # A card library without ordinal 7: named, where Windows would say error 127.
  i686-w64-mingw32-gcc -shared -o "$driver/CIF32DLL.DLL" tests/packages/incomplete_card.c tests/packages/incomplete_card.def \
    -Wl,--enable-stdcall-fixup || Fail "windows: the incomplete card library does not build"
  if (cd "$driver/example" && Expect 2 "DevReset          MISSING" "lacks DevReset (ordinal 7)" -- \
      wine "$tool/zemhost.exe" -q -i 63 --driver "$(WinePath "$driver/RARUR.DLL")" check); then
    Pass "windows: a card library without ordinal 7 is named"
  else Fail "windows: a card library without ordinal 7 is named"; fi
  WineStop
}

for preset in "${presets[@]}"; do
  case $preset in
    linux-*) CheckLinux "$preset" ;;
    windows-x86) CheckWindows ;;
  esac
done
echo "$failures failed"
[ "$failures" -eq 0 ]
