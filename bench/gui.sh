#!/usr/bin/env bash
# bench/gui.sh BUILD_DIR — longest gap between GUI event-loop turns during a scan and a cleanup.
set -euo pipefail
build=$1
work="$build/bench-gui"
rm -rf "$work"
mkdir -p "$work"
"$build/bench/gui-responsiveness" "$work" "$build/parVELA.app/Contents/Helpers"
