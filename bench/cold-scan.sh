#!/usr/bin/env bash
# The scan a person waits for after a restart: parvela-scan over a sample Applications folder (150
# apps, each with a Universal main executable, frameworks and about 2 000 small files in language
# folders) against du -sb over the same folder, both with an empty page cache (medians of 3, runs
# interleaved so that a change in the machine's load hits both alike), then both warm. Emptying the
# page cache needs root; without it the cold figures are skipped with a message. The load of the
# machine is printed with the figures, since other work on it slows the disk and the cores.
# PARVELA_SCAN names another parvela-scan binary to measure (for a before/after comparison).
set -euo pipefail
build=$1
data=${PARVELA_BENCH_DATA:-$build/bench-data}
mkdir -p "$data"
generate=$build/tools/make-sample-apps/make-sample-apps
scan=${PARVELA_SCAN:-$build/tools/parvela-scan/parvela-scan}

apps=$data/cold-150
if [ ! -e "$apps/.complete" ]; then
  rm -rf "$apps"
  "$generate" --seed 1 --apps 150 --files 300000 "$apps" >&2
  touch "$apps/.complete"
fi

now() { date +%s.%N; }
# seconds CMD...: the wall time of one run, output discarded.
seconds() {
  local start end
  start=$(now); "$@" >/dev/null 2>&1; end=$(now)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
median3() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }
dropCaches() { sync && echo 3 >/proc/sys/vm/drop_caches; }
canDrop() { [ "$(id -u)" = 0 ] && [ -w /proc/sys/vm/drop_caches ] && dropCaches 2>/dev/null; }

files=$(find "$apps" -type f -printf x | wc -c)
echo "Scan of $(find "$apps" -maxdepth 2 -name '*.app' | wc -l) apps, $files files ($apps)"

if canDrop; then
  duCold=() scanCold=()
  loadBefore=$(load)
  for _ in 1 2 3; do
    dropCaches; duCold+=("$(seconds du -sb "$apps")")
    dropCaches; scanCold+=("$(seconds "$scan" "$apps")")
  done
  du=$(median3 "${duCold[@]}") sc=$(median3 "${scanCold[@]}")
  echo "  cold du -sb FOLDER          $du s   (runs ${duCold[*]})"
  echo "  cold parvela-scan           $sc s   (runs ${scanCold[*]})"
  echo "  cold ratio                  $(ratio "$sc" "$du")x du -sb (goal: at most 2.0x)   load $loadBefore -> $(load)"
else
  echo "  cold figures skipped: emptying the page cache (/proc/sys/vm/drop_caches) needs root"
fi

"$scan" "$apps" >/dev/null 2>&1; du -sb "$apps" >/dev/null
duWarm=() scanWarm=()
loadBefore=$(load)
for _ in 1 2 3; do
  duWarm+=("$(seconds du -sb "$apps")")
  scanWarm+=("$(seconds "$scan" "$apps")")
done
du=$(median3 "${duWarm[@]}") sc=$(median3 "${scanWarm[@]}")
echo "  warm du -sb FOLDER          $du s   (runs ${duWarm[*]})"
echo "  warm parvela-scan           $sc s   (runs ${scanWarm[*]})"
echo "  warm ratio                  $(ratio "$sc" "$du")x du -sb (goal: at most 1.0x)   load $loadBefore -> $(load)"
echo "  $("$scan" --stats "$apps" 2>&1 >/dev/null | grep '^peak memory')"
