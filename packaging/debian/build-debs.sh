#!/usr/bin/env bash
# Debian packages of one Linux build, from its install rules, with Debian's own tools:
#   build-debs.sh BUILD-DIR OUT-DIR ARCH      (ARCH amd64 or i386)
# rarur-driver, libtalpro1, rarur-testkit and rarur-dev, each with its -dbgsym package. The
# binaries are stripped; their debug information goes to /usr/lib/debug/.build-id/ in the
# -dbgsym package. Dependencies come from dpkg-shlibdeps on the files shipped, so that a library
# linked later (zemhost's) needs no change here.
set -euo pipefail
# Directories and files as Debian ships them (0755, 0644), whatever the caller's umask.
umask 022
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
arch=$3
export DEB_HOST_ARCH=$arch
triplet=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir debian
cp "$here/control" "$here/changelog" debian/
version=$(dpkg-parsechangelog -ldebian/changelog -SVersion)
# The changelog's upstream version is the build's, or the packages would name another release.
built=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ "${version%-*}" = "$built" ] || { echo "packaging/debian/changelog is for ${version%-*}, the build for $built" >&2; exit 1; }

Main() {
  local component
  for component in driver testkit dev; do
    DESTDIR="$work/stage/$component" cmake --install "$build" --component "$component" --prefix /usr >/dev/null
  done
  # The licence texts of the archives are in each package's copyright file here.
  rm -rf stage/*/usr/share/doc/*/licenses
  mv stage/driver debian/rarur-driver
  mv stage/testkit debian/rarur-testkit
  mv stage/dev debian/rarur-dev
  mkdir -p debian/{rarur-driver,rarur-testkit,rarur-dev}/DEBIAN
  # The host runtime is a library package of its own, named for its SONAME.
  mkdir -p "debian/libtalpro1/usr/lib/$triplet"
  mv "debian/rarur-testkit/usr/lib/$triplet"/libtalpro.so.1* "debian/libtalpro1/usr/lib/$triplet/"
  mkdir -p debian/libtalpro1/DEBIAN
  echo "libtalpro 1 libtalpro1 (>= ${version%-*})" >debian/libtalpro1/DEBIAN/shlibs
  echo "activate-noawait ldconfig" >debian/libtalpro1/DEBIAN/triggers

  local package
  for package in rarur-driver libtalpro1 rarur-testkit rarur-dev; do AddDocuments "$package"; done
  for package in rarur-driver libtalpro1 rarur-testkit rarur-dev; do SplitDebugInfo "$package"; done
  for package in rarur-driver libtalpro1 rarur-testkit rarur-dev; do BuildPackage "$package"; done
}

# copyright and changelog.Debian.gz, the same bytes in both architectures' packages.
AddDocuments() {
  local package=$1 doc="debian/$1/usr/share/doc/$1"
  mkdir -p "$doc"
  if [ "$package" = rarur-testkit ]; then
    cat "$here/copyright" "$here/copyright-testkit.in" >"$doc/copyright"
  else
    cp "$here/copyright" "$doc/copyright"
  fi
  gzip -9n -c debian/changelog >"$doc/changelog.Debian.gz"
  mkdir -p "debian/$package/usr/share/lintian/overrides"
  cp "$here/lintian-overrides" "debian/$package/usr/share/lintian/overrides/$package"
  chmod 644 "$doc/copyright" "$doc/changelog.Debian.gz" "debian/$package/usr/share/lintian/overrides/$package"
}

# Each ELF file stripped as Debian strips (libraries of their local symbols too), its debug
# information kept by build id in PACKAGE-dbgsym, linked back by a debuglink.
SplitDebugInfo() {
  local package=$1 file id debug ids=()
  while IFS= read -r -d '' file; do
    IsElf "$file" || continue
    id=$(readelf -n "$file" | sed -n 's/^ *Build ID: *//p')
    [ -n "$id" ] || { echo "$file has no build id" >&2; exit 1; }
    debug="debian/$package-dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
    mkdir -p "$(dirname "$debug")"
    objcopy --only-keep-debug --compress-debug-sections "$file" "$debug"
    chmod 644 "$debug"
    if readelf -h "$file" | grep -q 'Type: *DYN' && readelf -d "$file" | grep -q SONAME; then
      strip --remove-section=.comment --remove-section=.note --strip-unneeded "$file"
    else
      strip --remove-section=.comment --remove-section=.note "$file"
    fi
    objcopy --add-gnu-debuglink="$debug" "$file"
    ids+=("$id")
  done < <(find "debian/$package" -path "debian/$package/DEBIAN" -prune -o -type f -print0 | sort -z)
  : >"debian/$package.build-ids"
  [ ${#ids[@]} -eq 0 ] || printf '%s\n' "${ids[@]}" >"debian/$package.build-ids"
}

IsElf() { [ "$(od -An -N4 -tx1 "$1" | tr -d ' ')" = 7f454c46 ]; }

BuildPackage() {
  local package=$1 elves=()
  local file
  while IFS= read -r -d '' file; do IsElf "$file" && elves+=("$file"); done < <(find "debian/$package" -type f -print0 | sort -z)
  : >"debian/$package.substvars"
  # On a plant PC the driver's host runtime is the host's own and its card library the card
  # maker's: the driver depends on neither of ours (libcif32.so has no package, so
  # dpkg-shlibdeps only warns of it). The test kit's programs depend on the stand-in runtime.
  local exclude=()
  [ "$package" = rarur-driver ] && exclude=(-xlibtalpro1)
  if [ ${#elves[@]} -gt 0 ]; then
    dpkg-shlibdeps -T"debian/$package.substvars" "${exclude[@]}" "${elves[@]}" 2>"debian/$package.shlibdeps" ||
      { cat "debian/$package.shlibdeps" >&2; exit 1; }
    grep -v "cannot find library libcif32.so" "debian/$package.shlibdeps" >&2 || true
  fi
  dpkg-gencontrol -p"$package" -P"debian/$package" -T"debian/$package.substvars"
  WriteSums "debian/$package"
  dpkg-deb --root-owner-group -Zxz --build "debian/$package" "$out/" >/dev/null
  [ -s "debian/$package.build-ids" ] && BuildDebugPackage "$package"
  return 0
}

BuildDebugPackage() {
  local package=$1 dir="debian/$1-dbgsym"
  mkdir -p "$dir/DEBIAN" "$dir/usr/share/doc"
  # As Debian's debug packages do: their documents are those of the package they serve.
  ln -s "$package" "$dir/usr/share/doc/$package-dbgsym"
  cat >"$dir/DEBIAN/control" <<CONTROL
Package: $package-dbgsym
Source: rarur
Version: $version
Auto-Built-Package: debug-symbols
Architecture: $arch
Maintainer: $(sed -n 's/^Maintainer: //p' debian/control)
Installed-Size: $(du -sk --exclude=DEBIAN "$dir" | cut -f1)
Depends: $package (= $version)
Section: debug
Priority: optional
Multi-Arch: same
Description: debug symbols for $package
Build-Ids: $(tr '\n' ' ' <"debian/$package.build-ids" | sed 's/ $//')
CONTROL
  WriteSums "$dir"
  dpkg-deb --root-owner-group -Zxz --build "$dir" "$out/" >/dev/null
}

WriteSums() {
  (cd "$1" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 -r md5sum >DEBIAN/md5sums)
}

Main
