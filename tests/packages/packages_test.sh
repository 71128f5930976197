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

# The Debian packages of every Linux preset at once, as an archive's user meets them: lintian,
# then every package of both architectures installed side by side into a scratch root with dpkg
# (its database holding the system's entries of the libraries they depend on, so that dpkg
# judges the computed dependencies), the test kit and the development files used from there, and
# everything purged again.
CheckDebian() {
  local presets=("$@") preset debs=() deb
  for preset in "${presets[@]}"; do
    for deb in "$packages/$preset"/*.deb; do
      [ -f "$deb" ] || continue
      (cd "$packages/$preset" && sha256sum -c --quiet "$(basename "$deb").sha256") || Fail "$preset: checksum of $(basename "$deb")"
      debs+=("$deb")
    done
    for name in rarur-driver libtalpro1 rarur-testkit rarur-dev rarur-driver-dbgsym libtalpro1-dbgsym rarur-testkit-dbgsym; do
      ls "$packages/$preset/${name}_"*.deb >/dev/null 2>&1 || Fail "$preset: no $name package"
    done
  done
  [ ${#debs[@]} -gt 0 ] || return

  local tags status
  tags=$(lintian --fail-on error,warning --tag-display-limit 0 "${debs[@]}" 2>&1)
  status=$?
  if [ $status = 0 ] && ! grep -qE '^[EW]: ' <<<"$tags"; then Pass "lintian: no error and no warning on ${#debs[@]} packages"
  else Fail "lintian (status $status) on ${#debs[@]} packages:"; grep -v 'running with root privileges' <<<"$tags" | sed 's/^/   | /'; fi

  local sysroot="$scratch/debian-root" admin="$scratch/debian-root/var/lib/dpkg" force=()
  mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
  [ "$(id -u)" = 0 ] || force=(--force-not-root)
  # The system's entries of the packages ours depend on, without their files.
  local wanted
  wanted=$(for deb in "${debs[@]}"; do dpkg-deb -f "$deb" Depends; done | tr ',|' '\n\n' |
    sed 's/(.*//; s/:.*//; s/ //g' | sort -u | grep -vE '^(rarur-|libtalpro1)' || true)
  awk -v wanted=" $(tr '\n' ' ' <<<"$wanted")" 'BEGIN { RS = ""; ORS = "\n\n" }
    { split($0, lines, "\n"); name = substr(lines[1], 10) }
    index(wanted, " " name " ") && /\nStatus: install ok installed/' /var/lib/dpkg/status >"$admin/status"
  awk '/^Package: /{name = $2} /^Architecture: /{print name; print name ":" $2}' "$admin/status" |
    while read -r name; do : >"$admin/info/$name.list"; done
  cp /var/lib/dpkg/arch "$admin/arch" 2>/dev/null || dpkg --print-architecture >"$admin/arch"
  local dpkg=(dpkg --root="$sysroot" "${force[@]}")
  if "${dpkg[@]}" --install "${debs[@]}" >"$scratch/dpkg-install.log" 2>&1; then
    Pass "dpkg: ${#debs[@]} packages installed side by side into a scratch root"
  else
    Fail "dpkg: the packages do not install side by side"; sed 's/^/   | /' "$scratch/dpkg-install.log"; return
  fi

  local usr="$sysroot/usr" triplet arch m32 first second
  for preset in "${presets[@]}"; do
    case $preset in
      linux-x64) arch=amd64 triplet=x86_64-linux-gnu m32=() first=91 ;;
      linux-x86) arch=i386 triplet=i386-linux-gnu m32=(-m32) first=93 ;;
    esac
    CheckInstalled "$preset" "$usr" "$triplet" "$first"
    CheckDevelopmentFiles "$preset" "$usr" "$triplet" "${m32[@]}"
  done

  # /usr/bin/zemhost, the same file in both test kits, starts the build of the machine's word
  # size where both are installed, else the one there is.
  local cases=() case want
  if [ ${#presets[@]} = 2 ]; then cases=("both:x86_64-linux-gnu" "i386 alone:i386-linux-gnu"); fi
  for case in "${cases[@]}"; do
    want=${case#*:}
    if [ "${case%%:*}" = "i386 alone" ] && ! "${dpkg[@]}" --remove rarur-testkit-dbgsym:amd64 rarur-testkit:amd64 >/dev/null; then
      Fail "dpkg: the amd64 test kit does not remove"; continue
    fi
    if (cd "$scratch" && Expect 1 "driver          $usr/lib/$want/" "host runtime    $usr/lib/$want/libtalpro.so.1" "starts on its defaults" -- \
        env LD_LIBRARY_PATH="$usr/lib/$want/rarur-testkit" "$usr/bin/zemhost" -q -i 95 check); then
      Pass "/usr/bin/zemhost with ${case%%:*} installed runs the $want build"
    else Fail "/usr/bin/zemhost with ${case%%:*} installed runs the $want build"; fi
  done

  local names
  names=$(for deb in "${debs[@]}"; do dpkg-deb -f "$deb" Package; done | sort -u)
  if "${dpkg[@]}" --purge $(for deb in "${debs[@]}"; do echo "$(dpkg-deb -f "$deb" Package):$(dpkg-deb -f "$deb" Architecture)"; done) \
      >"$scratch/dpkg-purge.log" 2>&1; then
    local left
    left=$(cd "$sysroot" && find . -mindepth 1 -path ./var -prune -o -print)
    left+=$(cd "$admin/info" && ls | grep -E "^($(tr '\n' '|' <<<"$names" | sed 's/|$//'))[.:]" || true)
    if [ -z "$left" ]; then Pass "dpkg: all purged, nothing left behind"
    else Fail "dpkg: purged, but left behind:"; sed 's/^/   | /' <<<"$left"; fi
  else
    Fail "dpkg: the packages do not purge"; sed 's/^/   | /' "$scratch/dpkg-purge.log"
  fi
}

# One architecture's packages as installed: where the files lie, stripped with their debug
# files, no RUNPATH into the build tree, the manual pages, and the test kit on its demo.
CheckInstalled() {
  local preset=$1 usr=$2 triplet=$3 first=$4 file bad=0 id
  local lib="$usr/lib/$triplet" kit="$usr/lib/$triplet/rarur-testkit"
  for file in "$lib/rarur/librarur.so" "$kit/zemhost" "$kit/cifsim" "$lib/libtalpro.so.1" "$kit/libcif32.so"; do
    [ -f "$file" ] || { Fail "$preset: ${file#$usr} not installed"; bad=1; continue; }
    if readelf -d "$file" | grep -E 'RPATH|RUNPATH' | grep -qF "$root"; then
      Fail "$preset: ${file#$usr} has a RUNPATH into the build tree"; bad=1
    fi
    if readelf -S "$file" | grep -q '\.debug_info'; then Fail "$preset: ${file#$usr} is not stripped"; bad=1; fi
    id=$(readelf -n "$file" | sed -n 's/^ *Build ID: *//p')
    [ -f "$usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" ] ||
      { Fail "$preset: no debug file for ${file#$usr} (build id $id)"; bad=1; }
  done
  [ "$(readelf -d "$lib/libtalpro.so.1" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')" = libtalpro.so.1 ] ||
    { Fail "$preset: libtalpro.so.1 has not that SONAME"; bad=1; }
  [ "$(readlink "$lib/libtalpro.so")" = libtalpro.so.1 ] || { Fail "$preset: no libtalpro.so link to libtalpro.so.1"; bad=1; }
  ls "$usr/lib/libcif32.so" "$lib/libcif32.so" >/dev/null 2>&1 && { Fail "$preset: the simulated card lies on the library path"; bad=1; }
  [ $bad = 0 ] && Pass "$preset: files in /usr/lib/$triplet, stripped with their debug files, simulated card off the library path"

  local lint="" page
  for page in zemhost cifsim; do
    [ -f "$usr/share/man/man1/$page.1.gz" ] || { lint+="no $page.1.gz"; continue; }
    lint+=$(zcat "$usr/share/man/man1/$page.1.gz" | mandoc -T lint 2>&1) || lint+=" (mandoc failed on $page.1)"
  done
  if [ -z "$lint" ]; then Pass "$preset: zemhost(1) and cifsim(1) installed, mandoc -T lint clean"
  else Fail "$preset: the manual pages:"; sed 's/^/   | /' <<<"$lint"; fi

  # The test kit asked for, on its demo: the simulated card, the file read without errors. The
  # demo is copied to a folder of its own, so that the installed tree stays as dpkg left it.
  local demo="$scratch/$preset/demo" state="$scratch/$preset/state"
  mkdir -p "$demo"
  cp "$usr/share/rarur-testkit/demo/"* "$demo/"
  cp "$demo/RARUR01.INT" "$demo/RARUR$first.INT"
  if (cd "$demo" && Expect 0 "kind          SIMULATED" "DevGetInfo        present" "driver          $lib/rarur-testkit/../rarur/librarur.so" \
      "read without errors (6 lines)" -- env LD_LIBRARY_PATH="$kit" "$kit/zemhost" -q -i $first check); then
    Pass "$preset: zemhost check on the installed test kit and driver"
  else Fail "$preset: zemhost check on the installed test kit and driver"; fi
  # The demo as its README gives it: the card takes the demo folder's cifsim.toml by itself, and
  # cifsim, installed with it, says so.
  if (cd "$demo" && Expect 0 "cifsim: plant cifsim.toml" "cycle 1 of 1" -- \
      env -u CIFSIM_PLANT CIFSIM_STATE_DIR="$state" LD_LIBRARY_PATH="$kit" \
      "$kit/zemhost" -q -i $first --timeout 100 scan gates.csv --cycles 1 --interval 100) &&
     (cd "$demo" && Expect 0 "plant         cifsim.toml" -- env -u CIFSIM_PLANT CIFSIM_STATE_DIR="$state" "$kit/cifsim" status); then
    Pass "$preset: the demo's plant cifsim.toml taken by the card, cifsim installed"
  else Fail "$preset: the demo's plant cifsim.toml taken by the card, cifsim installed"; fi
  # Without the test kit's folder on the path, the driver has no card library, and check says so.
  if (cd "$scratch" && Expect 2 "libcif32.so not found" -- "$kit/zemhost" -q -i $first check); then
    Pass "$preset: without LD_LIBRARY_PATH the simulated card is not found"
  else Fail "$preset: without LD_LIBRARY_PATH the simulated card is not found"; fi
}

# A C and a C++ host against the installed development files, with pkg-config and with
# find_package(talpro); the C host loads the installed driver and calls DriverInfo by its name.
CheckDevelopmentFiles() {
  local preset=$1 usr=$2 triplet=$3 m32=("${@:4}")
  local lib="$usr/lib/$triplet" build="$scratch/$preset/consumer" pc area
  local run=(env LD_LIBRARY_PATH="$lib:$lib/rarur-testkit")
  mkdir -p "$build"
  area=$(cd "$scratch" && "${run[@]}" "$lib/rarur-testkit/zemhost" --driver "$lib/rarur/librarur.so" info | sed -n 's/^area size *\([0-9]*\) bytes.*/\1/p')
  pc=$(PKG_CONFIG_PATH="$lib/pkgconfig" pkg-config --cflags --libs talpro) || Fail "$preset: pkg-config talpro"
  if gcc "${m32[@]}" -std=c11 -Wall -Werror -o "$build/c_host" tests/packages/host_program.c $pc -ldl &&
     Expect 0 "err reached the sink" "DriverInfo: Profibus FMS/FDL (Hilscher), area $area bytes" -- \
       "${run[@]}" "$build/c_host" "$lib/rarur/librarur.so"; then
    Pass "$preset: a C host built with pkg-config talpro calls DriverInfo by its name (area $area bytes)"
  else Fail "$preset: a C host built with pkg-config talpro calls DriverInfo by its name"; fi
  local toolchain=()
  [ "$preset" = linux-x86 ] && toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/linux-i686.cmake")
  if cmake -S tests/packages -B "$build/cmake" -G Ninja "${toolchain[@]}" -DCMAKE_PREFIX_PATH="$usr" >/dev/null &&
     cmake --build "$build/cmake" >/dev/null &&
     Expect 0 "err reached the sink" "area $area bytes" -- "${run[@]}" "$build/cmake/host_program_c" "$lib/rarur/librarur.so" &&
     Expect 0 "C++ host" "RARUR> from C++" -- "${run[@]}" "$build/cmake/host_program_cxx"; then
    Pass "$preset: a C and a C++ program built with find_package(talpro)"
  else Fail "$preset: a C and a C++ program built with find_package(talpro)"; fi
}

# The archives of one preset: the driver's tar.gz with the test kit's libraries beside it, as the
# driver's RUNPATH finds them, and a card library that lacks DevReset.
CheckLinux() {
  local preset=$1 dir="$packages/$1" m32=() second=92 triplet=x86_64-linux-gnu
  # Instances of their own per build: an i686 driver refuses the mutex an x86-64 one left.
  [ "$preset" = linux-x86 ] && m32=(-m32) second=94 triplet=i386-linux-gnu
  local alone="$scratch/$preset/alone" kit="$scratch/$preset/kit"
  mkdir -p "$alone" "$kit"
  tar -xzf "$dir"/rarur-driver-*.tar.gz -C "$alone" --strip-components=1
  tar -xzf "$dir"/rarur-testkit-simulated-card-*.tar.gz -C "$kit" --strip-components=1
  tar -tzf "$dir"/rarur-driver-*.tar.gz | grep -qE 'cif32|talpro|zemhost' && Fail "$preset: the driver package holds a stand-in"
  local module="$alone/lib/$triplet/rarur"
  cp "$kit/lib/$triplet/rarur-testkit/libcif32.so" "$kit/lib/$triplet"/libtalpro.so.1* "$module/"
  cp "$alone/share/doc/rarur-driver/example/RARUR01.INT" "$alone/RARUR$second.INT"
  if (cd "$alone" && Expect 0 "card library    $module/libcif32.so" "kind          SIMULATED" \
      "Init file RARUR$second.INT read without errors" -- "$kit/bin/zemhost" -q -i $second --driver "$module/librarur.so" check); then
    Pass "$preset: zemhost check on the driver's tar.gz with the test kit's card library beside it"
  else Fail "$preset: zemhost check on the driver's tar.gz with the test kit's card library beside it"; fi

  # A card library that lacks DevReset is named, and the driver is not loaded with it.
  local broken="$scratch/$preset/broken"
  mkdir -p "$broken"
  cp "$module/librarur.so" "$module"/libtalpro.so.1* "$broken/"
  gcc "${m32[@]}" -shared -fPIC -o "$broken/libcif32.so" tests/packages/incomplete_card.c
  if (cd "$broken" && Expect 2 "DevReset          MISSING" "lacks DevReset (ordinal 7)" -- \
      "$kit/bin/zemhost" -q --driver "$broken/librarur.so" check); then
    Pass "$preset: a card library without DevReset is named"
  else Fail "$preset: a card library without DevReset is named"; fi
}

CheckWindows() {
  local dir="$packages/windows-x86" zip
  for zip in "$dir"/rarur-driver-*.zip "$dir"/rarur-testkit-simulated-card-*.zip; do
    [ -f "$zip" ] || { Fail "windows: $zip missing"; return; }
    (cd "$dir" && sha256sum -c --quiet "$(basename "$zip").sha256") || Fail "windows: checksum of $(basename "$zip")"
    # Everything inside the folder the zip is named for, so that unpacking it puts nothing beside.
    local tops
    tops=$(unzip -Z1 "$zip" | cut -d/ -f1 | sort -u)
    [ "$tops" = "$(basename "$zip" .zip)" ] || Fail "windows: $(basename "$zip") holds beside its folder: $(grep -vx "$(basename "$zip" .zip)" <<<"$tops" | tr '\n' ' ')"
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

linux=()
for preset in "${presets[@]}"; do
  case $preset in
    linux-*) linux+=("$preset"); CheckLinux "$preset" ;;
    windows-x86) CheckWindows ;;
  esac
done
[ ${#linux[@]} -eq 0 ] || CheckDebian "${linux[@]}"
echo "$failures failed"
[ "$failures" -eq 0 ]
