#!/usr/bin/env bash
# Checks what the built libraries export and import, from their own tables:
#   library_tables.sh pe RARUR.DLL CIF32DLL.DLL [OTHER.DLL|.exe...]
#                                               the Windows build (i686-w64-mingw32-objdump -p)
#   library_tables.sh elf librarur.so             the Linux driver (nm -D, readelf -d)
# RARUR.DLL may export ZemMain alone and import only from KERNEL32.dll, the C runtime, TALPRO.DLL
# (err, by name) and CIF32DLL.DLL (by ordinal); a host that finds anything else on a plant PC
# would fail to load the driver. CIF32DLL.DLL must carry the ten functions at the card maker's
# ordinals, since the driver binds them by number alone.
set -uo pipefail

failures=0
Fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
Pass() { echo "ok: $*"; }

# The card library's functions and their ordinals.
declare -A cifOrdinals=(
  [DevOpenDriver]=1 [DevCloseDriver]=2 [DevGetBoardInfo]=3 [DevInitBoard]=4 [DevExitBoard]=5
  [DevReset]=7 [DevPutMessage]=8 [DevGetMessage]=9 [DevGetTaskState]=10 [DevGetInfo]=12)

OBJDUMP=${OBJDUMP:-i686-w64-mingw32-objdump}

# "ORDINAL NAME" for every named export, and "ORDINAL -" for every slot of the export address
# table, so that exports without a name are seen too.
PeExports() {
  "$OBJDUMP" -p "$1" | awk '
    /^Export Address Table -- Ordinal Base/ { base = $NF; inTable = "address"; next }
    /^\[Ordinal\/Name Pointer\] Table/ { inTable = "names"; next }
    /^$/ { inTable = "" }
    inTable == "address" && /Export RVA/ { gsub(/[][]/, " "); print $3, "-" }
    inTable == "names" { gsub(/[][]/, " "); print $1 + base, $2 }'
}

# "DLL name NAME" or "DLL ordinal N" for every import.
PeImports() {
  "$OBJDUMP" -p "$1" | awk '
    /DLL Name:/ { dll = $3; next }
    /^$/ { dll = "" }
    dll != "" && /Hint\/Ord/ { next }
    dll != "" && NF >= 3 {
      if ($3 == "<none>") print dll, "ordinal", $2; else print dll, "name", $3 }'
}

CheckDriverDll() {
  local dll=$1 exports imports
  exports=$(PeExports "$dll")
  local named slots
  named=$(awk '$2 != "-" { print $2 }' <<<"$exports" | sort | tr '\n' ' ')
  slots=$(awk '$2 == "-"' <<<"$exports" | wc -l)
  if [ "$named" = "ZemMain " ] && [ "$slots" -eq 1 ]; then
    Pass "RARUR.DLL exports ZemMain alone"
  else
    Fail "RARUR.DLL exports [${named}] in ${slots} slots, expected ZemMain alone"
  fi

  imports=$(PeImports "$dll")
  local line dllName kind value bad=0
  while read -r dllName kind value; do
    [ -z "$dllName" ] && continue
    case "${dllName^^}:$kind" in
      KERNEL32.DLL:name | MSVCRT.DLL:name) ;;
      TALPRO.DLL:name) [ "$value" = err ] || { Fail "RARUR.DLL imports $value from TALPRO.DLL"; bad=1; } ;;
      CIF32DLL.DLL:ordinal)
        local known=0 fn
        for fn in "${!cifOrdinals[@]}"; do [ "${cifOrdinals[$fn]}" = "$value" ] && known=1; done
        [ $known = 1 ] || { Fail "RARUR.DLL imports unknown ordinal $value from CIF32DLL.DLL"; bad=1; } ;;
      CIF32DLL.DLL:name) Fail "RARUR.DLL imports $value from CIF32DLL.DLL by name"; bad=1 ;;
      *) Fail "RARUR.DLL imports $value ($kind) from $dllName"; bad=1 ;;
    esac
  done <<<"$imports"
  [ $bad = 0 ] && Pass "RARUR.DLL imports only from KERNEL32.dll, msvcrt.dll, TALPRO.DLL and CIF32DLL.DLL by ordinal"

  # Once the driver talks to the card and the log, both imports must be there: err by name and
  # the card functions by number (a driver that logs nothing or never touches the card is broken).
  if grep -qi '^TALPRO.DLL name err$' <<<"$imports"; then
    Pass "RARUR.DLL imports err from TALPRO.DLL by name"
  else
    Fail "RARUR.DLL does not import err from TALPRO.DLL"
  fi
  local ordinals
  ordinals=$(awk 'toupper($1) == "CIF32DLL.DLL" && $2 == "ordinal" { print $3 }' <<<"$imports" | sort -n | tr '\n' ' ')
  if [ "$ordinals" = "1 2 3 4 5 7 8 9 10 12 " ]; then
    Pass "RARUR.DLL imports the ten card functions from CIF32DLL.DLL by ordinal"
  else
    Fail "RARUR.DLL imports ordinals [${ordinals}] from CIF32DLL.DLL, expected 1 2 3 4 5 7 8 9 10 12"
  fi
}

CheckCardDll() {
  local dll=$1 exports fn ordinal found
  exports=$(PeExports "$dll")
  local bad=0
  for fn in "${!cifOrdinals[@]}"; do
    ordinal=${cifOrdinals[$fn]}
    # The name may carry the __stdcall decoration; the ordinal is what counts.
    found=$(awk -v fn="$fn" '$2 != "-" { name = $2; sub(/@[0-9]+$/, "", name); if (name == fn) print $1 }' <<<"$exports")
    if [ "$found" != "$ordinal" ]; then
      Fail "CIF32DLL.DLL exports $fn at ordinal [${found}], expected $ordinal"
      bad=1
    fi
  done
  [ $bad = 0 ] && Pass "CIF32DLL.DLL exports the ten functions at their ordinals"
}

# The deployment notes give an engineer a command that prints the card library's ordinals; run
# on this library it must print the ten functions at theirs (binutils' own table shows 0-based
# indexes, which would make a correct library look wrong).
CheckNotesCommand() {
  local dll=$1 notes command printed expected fn
  notes="$(dirname "$0")/../../doc/deployment.md"
  command=$(sed -n '/^      i686-w64-mingw32-objdump -p CIF32DLL.DLL | awk/,/| sort -n$/p' "$notes" | sed 's/^      //')
  [ -n "$command" ] || { Fail "doc/deployment.md holds no command that prints the ordinals"; return; }
  command=${command/i686-w64-mingw32-objdump -p CIF32DLL.DLL/\"$OBJDUMP\" -p \"$dll\"}
  printed=$(bash -c "$command" | sed -E 's/@[0-9]+$//')
  expected=$(for fn in "${!cifOrdinals[@]}"; do echo "${cifOrdinals[$fn]} $fn"; done | sort -n)
  if [ "$printed" = "$expected" ]; then
    Pass "the deployment notes' command prints the ten ordinals as they are"
  else
    Fail "the deployment notes' command prints: $(tr '\n' ';' <<<"$printed")"
  fi
}

# The other Windows products need nothing of the compiler's runtime beside them either.
CheckSelfContained() {
  local file runtime
  for file in "$@"; do
    runtime=$(PeImports "$file" | awk '{ print $1 }' | sort -u | grep -Ei '^(libgcc|libstdc|libwinpthread)' | tr '\n' ' ')
    if [ -z "$runtime" ]; then
      Pass "$(basename "$file") needs no compiler runtime DLL"
    else
      Fail "$(basename "$file") imports ${runtime}"
    fi
  done
}

CheckDriverSo() {
  local so=$1 defined undefined missing=() fn
  defined=$(nm -D --defined-only "$so" | awk '{ print $NF }' | sort | tr '\n' ' ')
  if [ "$defined" = "ZemMain " ]; then
    Pass "librarur.so defines ZemMain alone"
  else
    Fail "librarur.so defines [${defined}], expected ZemMain alone"
  fi
  # The log and the card functions stay undefined, to be bound by the dynamic linker at load
  # time, so that a host or a test can put its own in their place.
  undefined=$(nm -D --undefined-only "$so" | awk '{ print $NF }')
  for fn in talpro_err "${!cifOrdinals[@]}"; do
    grep -qx "$fn" <<<"$undefined" || missing+=("$fn")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    Pass "librarur.so leaves talpro_err and the ten card functions undefined"
  else
    Fail "librarur.so does not leave undefined: ${missing[*]}"
  fi
  if readelf -d "$so" | grep -Eq '\(SYMBOLIC\)|FLAGS.*SYMBOLIC'; then
    Fail "librarur.so is linked symbolically"
  else
    Pass "librarur.so is not linked symbolically"
  fi
}

case "${1:-}" in
  pe) CheckDriverDll "$2"; CheckCardDll "$3"; CheckNotesCommand "$3"; shift 3; CheckSelfContained "$@" ;;
  elf) CheckDriverSo "$2" ;;
  *) echo "usage: $0 pe RARUR.DLL CIF32DLL.DLL [OTHER...] | elf librarur.so" >&2; exit 2 ;;
esac
echo "$failures failed"
[ "$failures" -eq 0 ]
