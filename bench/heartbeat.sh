#!/usr/bin/env bash
# The ground station's HEARTBEAT over 5 minutes with 8 busy workers beside
# the program (scripts/heartbeat-under-load): the longest gap, bound 1.5 s.
# Its length is what it measures, so a pass of the table runs it only with
# SORVANE_BENCH_SLOW=1; SORVANE_HEARTBEAT_SECONDS shortens the 5 minutes.
set -uo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${SORVANE_HEARTBEAT_SECONDS:-300}"
if [[ "${SORVANE_BENCH_SLOW:-}" != 1 ]]; then
  printf 'row\t%s\t%s\t-\t-\n' "Longest HEARTBEAT gap, 8 busy workers, $seconds s" \
    "skipped: SORVANE_BENCH_SLOW=1 runs it"
  exit 0
fi
"$top/scripts/heartbeat-under-load" --seconds "$seconds" --workers 8 --row || true
