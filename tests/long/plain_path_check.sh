#!/usr/bin/env bash
# The i686 driver library: every function that uses an SSE or AVX register must belong to the
# codec's vector units (their functions are named for the unit), so that a CPU without SSE2
# never meets a vector instruction on the plain path.
set -euo pipefail
library="$1"
offenders=$(objdump -d --no-show-raw-insn -C "$library" | awk '
  /^[0-9a-f]+ <.*>:$/ { fn = $0; next }
  /%[xy]mm[0-9]/ { if (fn !~ /(Sse2|Avx2)/) print fn }' | sort -u)
vector=$(objdump -d --no-show-raw-insn -C "$library" | awk '/^[0-9a-f]+ <.*>:$/ { fn = $0 } /%[xy]mm[0-9]/ { print fn }' | sort -u | wc -l)
if [ -n "$offenders" ]; then
  echo "vector registers outside the vector units:"; echo "$offenders"; exit 1
fi
if [ "$vector" -eq 0 ]; then echo "no vector unit found in $library"; exit 1; fi
echo "vector code only in the $vector functions of the vector units"
