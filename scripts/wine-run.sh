#!/usr/bin/env bash
# Runs one Windows program of a build under Wine: wine-run.sh BUILD_DIR PROGRAM [ARGS...]
# RARUR_WINE_DLL_DIRS (Linux directories separated by ':') is added to the DLL search path.
set -euo pipefail
source "$(dirname "$0")/wine-env.sh"
build=$1
shift
WineUse "$build"
WineAddDllDirs "${RARUR_WINE_DLL_DIRS:-}"
exec wine "$@"
