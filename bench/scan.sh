#!/usr/bin/env bash
# Scan benchmarks: the Mach-O reader's bytes per file, the inventory of one 200 000-file bundle
# against find, and parvela-scan over a sample Applications folder against du and find, with peak
# memory at 100 000 and 1 000 000 files. Generated data is kept in BUILD_DIR/bench-data
# (or $PARVELA_BENCH_DATA) and reused by later runs.
set -euo pipefail
build=$1
data=${PARVELA_BENCH_DATA:-$build/bench-data}
mkdir -p "$data"
generate=$build/tools/make-sample-apps/make-sample-apps
scan=$build/tools/parvela-scan/parvela-scan
inventory=$build/bench/bench_inventory

# folder NAME APPS FILES: a generated Applications folder, made once.
folder() {
  local dir=$data/$1
  if [ ! -e "$dir/.complete" ]; then
    rm -rf "$dir"
    "$generate" --seed 1 --apps "$2" --files "$3" "$dir" >&2
    touch "$dir/.complete"
  fi
  printf '%s' "$dir"
}

now() { date +%s.%N; }
# best3 CMD...: the best wall time of three runs, in seconds (output discarded).
best3() {
  local best="" start end t
  for _ in 1 2 3; do
    start=$(now); "$@" >/dev/null 2>&1; end=$(now)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  printf '%s' "$best"
}
# cpu CMD...: user + system seconds of one run (robust against other load on the machine).
cpu() { /usr/bin/time -f '%U %S' "$@" 2>&1 >/dev/null | tail -1 | awk '{ printf "%.2f", $1 + $2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
findSizes() { find "$1" -printf '%s\n'; }
findFiles() { find "$1" -type f -printf '%s\n'; }
scanStats() { "$scan" --stats "$1" 2>&1 >/dev/null; }
peakOf() { scanStats "$1" | awk -F': ' '/^peak memory/ { sub(/ MB/, "", $2); print $2 }'; }

"$build/bench/bench_macho_read"

echo
big=$(folder one-200k 1 200000)
small=$(folder one-20k 1 20000)
bigApp=$(find "$big" -maxdepth 1 -name '*.app' -print -quit)
smallApp=$(find "$small" -maxdepth 1 -name '*.app' -print -quit)
find "$bigApp" >/dev/null; find "$smallApp" >/dev/null   # warm the cache
findTime=$(best3 findSizes "$bigApp")
invTime=$(best3 "$inventory" "$bigApp")
read -r items _ bigPeak < <("$inventory" "$bigApp")
read -r smallItems _ smallPeak < <("$inventory" "$smallApp")
echo "Inventory of one bundle ($items items):"
echo "  find BUNDLE -printf '%s\\n'   ${findTime} s"
echo "  inventory                   ${invTime} s   = $(ratio "$invTime" "$findTime")x find"
echo "  peak RSS                    ${bigPeak} MB at $items items, ${smallPeak} MB at $smallItems items" \
     "(growth $(awk -v a="$bigPeak" -v b="$smallPeak" 'BEGIN { printf "%.1f", (a / b - 1) * 100 }') %)"

echo
apps=$(folder apps-300k 120 300000)
find "$apps" >/dev/null
duTime=$(best3 du -sb "$apps")
findTime=$(best3 findFiles "$apps")
scanTime=$(best3 "$scan" --stats "$apps")
stats=$(scanStats "$apps")
files=$(find "$apps" -type f -printf x | wc -c)
echo "parvela-scan --stats over $(grep '^bundles' <<<"$stats" | cut -d' ' -f2) apps, $files files:"
echo "  du -sb FOLDER               ${duTime} s"
echo "  find FOLDER -type f -printf ${findTime} s"
echo "  parvela-scan                ${scanTime} s   = $(ratio "$scanTime" "$duTime")x du -sb, $(ratio "$scanTime" "$findTime")x find (goal: at most 1.0x du -sb)"
duCpu=$(cpu du -sb "$apps")
scanCpu=$(cpu "$scan" "$apps")
echo "  CPU time (user+system)      du ${duCpu} s, parvela-scan ${scanCpu} s (= $(ratio "$scanCpu" "$duCpu")x, spread over two workers)"
echo "  $(grep '^tool processes' <<<"$stats")   (goal: 0)"
echo "  $(grep '^header bytes' <<<"$stats"), $(grep '^code binaries' <<<"$stats")"

echo
# The same number of apps in both, so that only the number of files differs.
f100k=$(folder apps-100k 100 100000)
f1m=$(folder apps-1m-100 100 1000000)
p100k=$(peakOf "$f100k")
p1m=$(peakOf "$f1m")
echo "parvela-scan peak memory: ${p100k} MB at 100 000 files, ${p1m} MB at 1 000 000 files" \
     "(growth $(awk -v a="$p1m" -v b="$p100k" 'BEGIN { printf "%.1f", (a / b - 1) * 100 }') %; goal: under 64 MB, under 10 %)"
