#!/usr/bin/env bash
# The cleaner: thinning 20 Universal binaries of 40 MB against cp, measuring a 300 000-file
# Applications folder against du -sb; both references run in the same process run.
set -euo pipefail
"$1/bench/clean-bench"
