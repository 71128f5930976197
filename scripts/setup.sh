# Debian packages the build and the tests need; installed when missing and run as root.
RARUR_PACKAGES=(cmake ninja-build g++ g++-multilib libgtest-dev libgmock-dev googletest libbenchmark-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686 libtomlplusplus-dev libcli11-dev clang libclang-rt-14-dev
  libbenchmark-dev:i386 gnuplot-nox libedit-dev prometheus-cpp-dev curl tmux time prometheus
  lintian mandoc libstdc++6:i386 libgcc-s1:i386
  libmosquitto-dev libmosquitto-dev:i386 libprotobuf-dev libprotobuf-dev:i386 protobuf-compiler
  mosquitto mosquitto-clients openssl jq)
# zemhost bridge's tests decode with node (npm's sparkplug-payload, which they install into the
# build tree); a node that came with its own npm from elsewhere is kept.
command -v npm >/dev/null 2>&1 || RARUR_PACKAGES+=(nodejs npm)

EnsurePackages() {
  local missing=()
  for p in "${RARUR_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]}" >&2
    echo "run: sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  # The i686 benchmarks take the i386 build of Google Benchmark.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then dpkg --add-architecture i386; fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}
