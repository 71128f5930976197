#!/usr/bin/env bash
# Installs the independent Sparkplug B decoder (npm's sparkplug-payload) into DIR, once: a
# later run finds it there. The npm cache is kept in DIR too, so nothing outside the build tree
# is written.
#   install_decoder.sh DIR
set -eu
DIR=$1
VERSION=1.0.3
if [ -f "$DIR/node_modules/sparkplug-payload/package.json" ] &&
  grep -q "\"version\": \"$VERSION\"" "$DIR/node_modules/sparkplug-payload/package.json"; then
  exit 0
fi
command -v npm >/dev/null || { echo "install_decoder: npm is missing (nodejs and npm from scripts/setup.sh)" >&2; exit 2; }
mkdir -p "$DIR"
# A lock of its own, so that two suites starting at once do not install over each other.
exec 9>"$DIR/.install.lock"
flock 9
if [ -f "$DIR/node_modules/sparkplug-payload/package.json" ]; then exit 0; fi
npm install --prefix "$DIR" --cache "$DIR/.npm-cache" --no-audit --no-fund --no-save --loglevel=error \
  "sparkplug-payload@$VERSION" >&2
