#!/usr/bin/env bash
# Backups and the whole cleanup, each against reference commands measured in the same run:
#   a 1 GB bundle backed up on a reflink XFS image     vs  cp -a --reflink=never  (time; extra space)
#   the same bundle backed up on the build's own disk  vs  cp -a                  (time)
#   the whole cleanup of a 90-app sample, backups on   vs  cp -a of every bundle + sha256sum of all files
# Every timing ends with sync, so the data written is counted, not only queued. Needs root (loop device).
set -euo pipefail
build=$1
bench=$build/bench/backup-bench
generate=$build/tools/make-sample-apps/make-sample-apps
work=$(mktemp -d "${PARVELA_BENCH_WORK:-/var/tmp}/parvela-backup-bench.XXXXXX")
device=""
finish() {
  mountpoint -q "$work/mnt" 2>/dev/null && umount "$work/mnt"
  [ -n "$device" ] && losetup -d "$device"
  rm -rf "$work"
}
trap finish EXIT

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
used() { sync; df -B1 --output=used "$1" | tail -1 | tr -d ' '; }

# bigBundle FOLDER: FOLDER/Big.app, 1 GiB of incompressible data in 2 048 files of 512 KiB.
bigBundle() {
  local app=$1/Big.app
  mkdir -p "$app/Contents/MacOS" "$app/Contents/Resources"
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict><key>CFBundleExecutable</key><string>Big</string><key>CFBundleIdentifier</key><string>com.example.big</string></dict></plist>\n' >"$app/Contents/Info.plist"
  printf '#!/bin/sh\n' >"$app/Contents/MacOS/Big"
  for part in 1 2 3 4 5 6 7 8; do
    mkdir -p "$app/Contents/Resources/part$part"
    head -c 134217728 /dev/urandom | split -b 524288 -a 3 - "$app/Contents/Resources/part$part/chunk-"
  done
  sync
  printf '%s' "$app"
}

echo "Backup of a 1 GiB bundle (2 048 files):"
if [ "$(id -u)" -ne 0 ] || [ ! -e /dev/loop-control ]; then
  echo "  reflink image: skipped (needs root and loop devices)"
else
  mkdir -p "$work/mnt"
  truncate -s 4G "$work/xfs.img"
  device=$(losetup -f --show "$work/xfs.img")
  mkfs.xfs -q -m reflink=1 "$device"
  mount "$device" "$work/mnt"
  app=$(bigBundle "$work/mnt/Applications")
  bytes=$(du -sb "$app" | cut -f1)
  start=$(now); cp -a --reflink=never "$app" "$work/mnt/cp-copy"; sync; cpTime=$(since "$start")
  rm -rf "$work/mnt/cp-copy"; sync
  before=$(used "$work/mnt")
  start=$(now); read -r _ cloned < <("$bench" backup "$app" "$work/mnt/Backups"); sync; backupTime=$(since "$start")
  extra=$(( $(used "$work/mnt") - before ))
  echo "  reflink XFS: cp -a --reflink=never ${cpTime} s, backup ${backupTime} s (cloned: $cloned)" \
       "= $(ratio "$backupTime" "$cpTime")x (goal: at most 0.05x)"
  echo "  reflink XFS: extra space $extra bytes = $(awk -v e="$extra" -v b="$bytes" 'BEGIN { printf "%.3f", e * 100 / b }') %" \
       "of the bundle's $bytes bytes (goal: at most 1 %)"
fi

app=$(bigBundle "$work/plain")
start=$(now); cp -a "$app" "$work/plain/cp-copy"; sync; cpTime=$(since "$start")
rm -rf "$work/plain/cp-copy"; sync
start=$(now); read -r _ cloned < <("$bench" backup "$app" "$work/plain/Backups"); sync; backupTime=$(since "$start")
echo "  $(stat -f -c %T "$work") (no clones): cp -a ${cpTime} s, backup ${backupTime} s (cloned: $cloned)" \
     "= $(ratio "$backupTime" "$cpTime")x (goal: at most 1.0x)"
rm -rf "$work/plain"

echo
"$generate" --seed 1 --apps 90 --files 30000 "$work/apps" >/dev/null
appsBytes=$(du -sb "$work/apps" | cut -f1)
sync
start=$(now)
mkdir -p "$work/reference"
i=0
while IFS= read -r -d '' bundle; do
  i=$((i + 1)); cp -a "$bundle" "$work/reference/$i.app"
done < <(find "$work/apps" -name '*.app' -prune -print0)
find "$work/apps" -type f -print0 | xargs -0 sha256sum >/dev/null
sync
referenceTime=$(since "$start")
rm -rf "$work/reference"; sync
start=$(now); read -r _ cleaned invalid < <("$bench" cleanup "$work/apps" "$work/backups" 2>"$work/cleanup.log"); sync
cleanupTime=$(since "$start")
echo "Whole cleanup of the 90-app sample ($appsBytes bytes), backups on: $cleaned bundles cleaned, $invalid invalid signatures"
echo "  cp -a of every bundle + sha256sum of all files  ${referenceTime} s"
echo "  cleanup                                         ${cleanupTime} s = $(ratio "$cleanupTime" "$referenceTime")x (goal: at most 1.3x)"
if [ -s "$work/cleanup.log" ]; then
  echo "  messages of the run:"
  sed 's/^/    /' "$work/cleanup.log"
fi
