#!/usr/bin/env bash
# The ground station's HEARTBEAT over 5 minutes with 8 busy workers beside
# the program (scripts/heartbeat-under-load): the longest gap, bound 1.5 s.
# SORVANE_HEARTBEAT_SECONDS shortens the 5 minutes.
set -uo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/scripts/heartbeat-under-load" --seconds "${SORVANE_HEARTBEAT_SECONDS:-300}" --workers 8 --row || true
