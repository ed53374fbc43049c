#!/usr/bin/env bash
# Window start-up: the time from starting the built program under a virtual display to its first
# painted window (goal: under one second). Each run is a first launch with its own empty home
# folder; the best and the median of five runs are printed, with the ratio to the goal.
set -euo pipefail
build=$1
probe=$build/tools/first-paint/first-paint
app=$build/parVELA.app/Contents/MacOS/parVELA
if [ ! -x "$probe" ] || [ ! -x "$app" ]; then
  echo "window-start: $probe or $app is missing; build first" >&2
  exit 1
fi
# Always on a virtual display of its own, so the figure does not depend on a desktop session.
if [ -z "${PARVELA_WINDOW_START_DISPLAY:-}" ]; then
  PARVELA_WINDOW_START_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" "$build"
fi
measure() {
  local times=() home t
  for _ in 1 2 3 4 5; do
    home=$(mktemp -d)
    t=$(HOME="$home" XDG_CONFIG_HOME="$home/.config" "$probe" --timeout 20000 "$app" 2>/dev/null)
    rm -rf "$home"
    times+=("$t")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END {
    printf "first painted window: best %d ms, median %d ms (goal 1000 ms; median/goal %.2f)\n", v[1], v[3], v[3] / 1000 }'
}
measure
