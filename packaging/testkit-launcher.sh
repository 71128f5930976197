#!/bin/sh
# zemhost and cifsim of the RARUR test kit. Each build of the test kit installs its programs in
# the directory of its word size (lib/x86_64-linux-gnu/rarur-testkit/,
# lib/i386-linux-gnu/rarur-testkit/), as zemhost loads only a driver of its own word size; this
# file, the same in both, starts the one of the machine's word size where both are installed,
# else the one there is. The other is started by its path.
set -e
name=${0##*/}
here=$(dirname "$(readlink -f "$0")")
case $(uname -m) in
  x86_64) order="x86_64-linux-gnu i386-linux-gnu" ;;
  *) order="i386-linux-gnu x86_64-linux-gnu" ;;
esac
for triplet in $order; do
  program="$here/../lib/$triplet/rarur-testkit/$name"
  if [ -x "$program" ]; then exec "$program" "$@"; fi
done
echo "$name: no build of the RARUR test kit in $here/../lib/*/rarur-testkit/" >&2
exit 127
