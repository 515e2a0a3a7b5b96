#!/usr/bin/env bash
# The program idle at the Main Screen: its CPU time (every thread, from
# /proc/<pid>/stat) over a stretch in which nothing moves, as a share of one
# core; under SDL's offscreen driver and under xvfb-run (with the X server's
# own share beside it), and with the window hidden (unmapped under xvfb-run).
# Then the same under xvfb-run on the Fly Screen, opened by a click on FLY
# (no link, no video, no input).
# Each run ends with SIGTERM, and the time the program takes to be gone is
# measured too. Prints rows for scripts/bench (see bench/README.md).
#
# Start-up (images loaded and turned into textures, shaders built) takes
# seconds on a software renderer; the stretch starts once two 2-second
# windows in a row stay under 10 % of a core, or after SORVANE_IDLE_SETTLE
# seconds (default 60) when they never do.
#
# SORVANE_BUILD_DIR: the build with the program (default build/test);
# SORVANE_IDLE_SECONDS: the measured stretch, default 20.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SORVANE_BUILD_DIR:-$top/build/test}"
program="$build/SorvaneFlight"
settle="${SORVANE_IDLE_SETTLE:-60}"
seconds="${SORVANE_IDLE_SECONDS:-20}"
ticksPerSecond="$(getconf CLK_TCK)"

work="$(mktemp -d /tmp/sorvane-idle-XXXXXX)"
# Programs first, so that xvfb-run then ends by itself and tidies its own
# temporary folder; the wrappers only if they are still there.
programs=()
wrappers=()
cleanup() {
  for pid in "${programs[@]}" "${wrappers[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

row() { printf 'row\t%s\t%s\t%s\t%s\n' "$1" "$2" "${3:--}" "${4:--}"; }

# utime + stime of a process, all its threads, in clock ticks.
cpuTicks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
percentOfCore() {
  awk -v t="$1" -v hz="$ticksPerSecond" -v s="$seconds" 'BEGIN { printf "%.1f %% of a core", 100 * t / hz / s }'
}

# Waits (up to 60 s) until the file holds the text.
waitForText() {
  for _ in $(seq 600); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# Until the program's CPU over two 2-second windows in a row stays under
# 10 % of a core (at most settle seconds).
settleDown() {
  local quiet=0 before after
  for _ in $(seq $((settle / 2))); do
    before=$(cpuTicks "$1")
    sleep 2
    after=$(cpuTicks "$1")
    if (((after - before) * 10 < 2 * ticksPerSecond)); then quiet=$((quiet + 1)); else quiet=0; fi
    ((quiet < 2)) || return 0
  done
}

gone() { [[ ! -e /proc/$1 ]] || [[ "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)" == Z ]]; }

# SIGTERM, then the milliseconds until the process is gone (or "over 10 s").
endAndTime() {
  local start end
  start=$(date +%s%N)
  kill -TERM "$1"
  for _ in $(seq 1000); do
    if gone "$1"; then
      end=$(date +%s%N)
      echo "$(((end - start) / 1000000)) ms"
      return
    fi
    sleep 0.01
  done
  echo "over 10 s"
}

# The program under one driver: "offscreen" or "xvfb"; "xvfb-hidden" unmaps
# its window before measuring; "xvfb-fly" opens the Fly Screen first.
measure() {
  local mode="$1" home="$work/$1" pid wrapper server="" display="" authority="" label screen="Main Screen"
  [[ "$mode" == xvfb-fly ]] && screen="Fly Screen"
  mkdir -p "$home/Documents"
  if [[ "$mode" == offscreen ]]; then
    label="offscreen"
    HOME="$home" SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$program" >"$home/out" 2>&1 &
    pid=$!
    programs+=("$pid")
  else
    if ! command -v xvfb-run >/dev/null; then
      row "Idle CPU at the $screen, $mode" "skipped: no xvfb-run"
      return
    fi
    label="xvfb-run"
    [[ "$mode" == xvfb-hidden ]] && label="xvfb-run, window hidden"
    # The X server's own driver, whatever driver the caller picked for the
    # other benchmarks (scripts/bench picks offscreen).
    HOME="$home" SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 1920x1080x24" \
      sh -c 'echo "$$ $DISPLAY $XAUTHORITY" > "$1/info"; exec "$2" > "$1/out" 2>&1' sh "$home" "$program" &
    wrapper=$!
    wrappers+=("$wrapper")
    waitForText "$home/info" . || { row "Idle CPU at the $screen, $label" "failed: no X server"; return; }
    read -r pid display authority <"$home/info"
    programs+=("$pid")
    server="$(pgrep -P "$wrapper" -x Xvfb || true)"
  fi
  if ! waitForText "$home/out" "first frame"; then
    row "Idle CPU at the $screen, $label" "failed: no first frame"
    endQuietly "$pid"
    return
  fi
  settleDown "$pid"
  if [[ "$mode" == xvfb-fly ]]; then
    # FLY sits at the same share of the window at every size.
    local X Y WIDTH HEIGHT SCREEN WINDOW
    local geometry
    if ! geometry="$(DISPLAY="$display" XAUTHORITY="$authority" timeout 30 xdotool search --sync \
      --name '^Sorvane Flight$' getwindowgeometry --shell)"; then
      row "Idle CPU at the $screen, $label" "failed: no window"
      endQuietly "$pid"
      return
    fi
    eval "$geometry"
    DISPLAY="$display" XAUTHORITY="$authority" xdotool mousemove $((X + WIDTH * 828 / 1000)) \
      $((Y + HEIGHT * 396 / 1000)) click 1 mousemove 0 0
    settleDown "$pid"
  fi
  if [[ "$mode" == xvfb-hidden ]]; then
    if ! DISPLAY="$display" XAUTHORITY="$authority" timeout 30 xdotool search --sync --name '^Sorvane Flight$' \
      windowunmap >/dev/null; then
      row "Idle CPU at the $screen, $label" "failed: no window"
      endQuietly "$pid"
      return
    fi
    sleep 1
  fi
  local before serverBefore after serverAfter
  before=$(cpuTicks "$pid")
  [[ -n "$server" ]] && serverBefore=$(cpuTicks "$server")
  sleep "$seconds"
  after=$(cpuTicks "$pid")
  [[ -n "$server" ]] && serverAfter=$(cpuTicks "$server")
  row "Idle CPU at the $screen, $label" "$(percentOfCore $((after - before)))"
  if [[ -n "$server" && "$mode" != xvfb-hidden ]]; then
    row "  the X server meanwhile (Xvfb)" "$(percentOfCore $((serverAfter - serverBefore)))"
  fi
  row "Exit after SIGTERM, $label" "$(endAndTime "$pid")"
  wait 2>/dev/null || true
}

# A run that gave up early: its program is ended so that xvfb-run tidies up.
endQuietly() {
  kill -TERM "$1" 2>/dev/null || true
  wait 2>/dev/null || true
}

[[ -x "$program" ]] || { echo "no program at $program: build it first" >&2; exit 1; }
measure offscreen
measure xvfb
measure xvfb-hidden
measure xvfb-fly
