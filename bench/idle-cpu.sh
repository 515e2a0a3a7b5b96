#!/usr/bin/env bash
# The program idle at the Main Screen: its CPU time (every thread, from
# /proc/<pid>/stat) over a stretch in which nothing moves, as a share of one
# core; under SDL's offscreen driver and under xvfb-run at 1920x1080 (with
# the X server's own share beside it), and with the window hidden (unmapped
# under xvfb-run). Then under xvfb-run on the Fly Screen, opened by a click
# on FLY: with no link, video or input, and with a fake vehicle
# (tests/peers/fake-vehicle.js, node-mavlink) streaming telemetry over UDP,
# positions at 10 Hz among 50 messages a second.
# Each run ends with SIGTERM, and the time the program takes to be gone is
# measured too. Prints rows for scripts/bench (see bench/README.md).
#
# The stretch starts SORVANE_IDLE_START seconds (default 5) after the
# program starts, or after the click on FLY, whatever the machine's other
# load: start-up on a software renderer is part of what a user waits out.
#
# SORVANE_BUILD_DIR: the build with the program (default build/test);
# SORVANE_IDLE_SECONDS: the measured stretch, default 30.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SORVANE_BUILD_DIR:-$top/build/test}"
program="$build/SorvaneFlight"
startAfter="${SORVANE_IDLE_START:-5}"
seconds="${SORVANE_IDLE_SECONDS:-30}"
ticksPerSecond="$(getconf CLK_TCK)"

work="$(mktemp -d /tmp/sorvane-idle-XXXXXX)"
# Programs first, so that xvfb-run then ends by itself and tidies its own
# temporary folder; the wrappers only if they are still there.
programs=()
wrappers=()
vehicle=""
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

# Sleeps until the wall clock reads the milliseconds given.
waitUntil() {
  local now
  now=$(($(date +%s%N) / 1000000))
  (($1 > now)) && sleep "$(awk -v d=$(($1 - now)) 'BEGIN { printf "%.3f", d / 1000 }')"
  return 0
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

# A fake vehicle on a UDP port of its own, streaming to whoever speaks to it;
# its port is in $home/vehicle-port, its commands go through $home/vehicle-in.
startVehicle() {
  local home="$1"
  command -v node >/dev/null || return 1
  mkfifo "$home/vehicle-in"
  NODE_PATH="$build/node-peers/node_modules" node "$top/tests/peers/fake-vehicle.js" --udp \
    <"$home/vehicle-in" >"$home/vehicle-out" 2>&1 &
  vehicle=$!
  programs+=("$vehicle")
  exec 3>"$home/vehicle-in"
  waitForText "$home/vehicle-out" '"ready"' || return 1
  sed -n 's/.*"ready","port":\([0-9]*\).*/\1/p' "$home/vehicle-out" | head -1 >"$home/vehicle-port"
  echo '{"op":"stream","rate":50}' >&3
}

# The program under one driver: "offscreen" or "xvfb"; "xvfb-hidden" unmaps
# its window before measuring; "xvfb-fly" opens the Fly Screen first, and
# "xvfb-fly-vehicle" also links it to a fake vehicle; "xvfb-main-vehicle"
# stays at the Main Screen linked to one, and "xvfb-comm-vehicle" opens the
# MAVLink Communications screen (DRONE SETUP, Advanced configuration) linked
# to one.
measure() {
  local mode="$1" home="$work/$1" pid wrapper server="" display="" authority="" label screen="Main Screen"
  [[ "$mode" == xvfb-fly* ]] && screen="Fly Screen"
  [[ "$mode" == xvfb-comm* ]] && screen="MAVLink Communications screen"
  mkdir -p "$home/Documents/Sorvane"
  if [[ "$mode" == *-vehicle ]]; then
    if ! startVehicle "$home"; then
      row "Idle CPU at the Fly Screen, xvfb-run, vehicle at 10 Hz" "skipped: no node-mavlink peer (build the tests first)"
      return
    fi
    printf 'Drone connection: IP\nDrone IP address and port: 127.0.0.1:%s\nDrone transport protocol: UDP\n' \
      "$(cat "$home/vehicle-port")" >"$home/Documents/Sorvane/Preferences.txt"
  fi
  local launched
  launched=$(date +%s%N)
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
    [[ "$mode" == *-vehicle ]] && label="xvfb-run, vehicle at 10 Hz"
    # The X server's own driver, whatever driver the caller picked for the
    # other benchmarks (scripts/bench picks offscreen).
    # The program's start is when it is started, once the X server is up:
    # the server's own start (half a second on a quiet machine, more under
    # load) is no part of the program's start-up, which the stretch waits out.
    HOME="$home" SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 1920x1080x24" \
      sh -c 'echo "$$ $DISPLAY $XAUTHORITY $(date +%s%N)" > "$1/info"; exec "$2" > "$1/out" 2>&1' sh "$home" "$program" &
    wrapper=$!
    wrappers+=("$wrapper")
    waitForText "$home/info" . || { row "Idle CPU at the $screen, $label" "failed: no X server"; return; }
    read -r pid display authority launched <"$home/info"
    programs+=("$pid")
    server="$(pgrep -P "$wrapper" -x Xvfb || true)"
  fi
  if ! waitForText "$home/out" "first frame"; then
    row "Idle CPU at the $screen, $label" "failed: no first frame"
    endQuietly "$pid"
    return
  fi
  waitUntil $((launched / 1000000 + startAfter * 1000))
  if [[ "$mode" == xvfb-fly* || "$mode" == xvfb-comm* ]]; then
    # The buttons and rows sit at the same share of the window at every size.
    local X Y WIDTH HEIGHT SCREEN WINDOW
    local geometry
    if ! geometry="$(DISPLAY="$display" XAUTHORITY="$authority" timeout 30 xdotool search --sync \
      --name '^Sorvane Flight$' getwindowgeometry --shell)"; then
      row "Idle CPU at the $screen, $label" "failed: no window"
      endQuietly "$pid"
      return
    fi
    eval "$geometry"
    # Clicks at thousandths of the window; each waits for the screen it opens.
    click() {
      DISPLAY="$display" XAUTHORITY="$authority" xdotool mousemove $((X + WIDTH * $1 / 1000)) \
        $((Y + HEIGHT * $2 / 1000))
      sleep 0.3
      DISPLAY="$display" XAUTHORITY="$authority" xdotool click 1
      sleep 0.3
      DISPLAY="$display" XAUTHORITY="$authority" xdotool mousemove 0 0
      sleep 2
    }
    if [[ "$mode" == xvfb-fly* ]]; then
      click 828 396
    else
      # DRONE SETUP; Advanced configuration, last on the hub once the vehicle
      # told its version; MAVLink Communications, first on that screen.
      click 500 614
      click 228 871
      click 200 56
    fi
    sleep "$startAfter"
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
  if [[ -n "$vehicle" ]] && ! grep -q '"packet"' "$home/vehicle-out"; then
    row "Idle CPU at the $screen, $label" "failed: the program never spoke to the vehicle"
  else
    row "Idle CPU at the $screen, $label" "$(percentOfCore $((after - before)))"
  fi
  if [[ -n "$server" && "$mode" != xvfb-hidden ]]; then
    row "  the X server meanwhile (Xvfb)" "$(percentOfCore $((serverAfter - serverBefore)))"
  fi
  row "Exit after SIGTERM, $label" "$(endAndTime "$pid")"
  if [[ -n "$vehicle" ]]; then
    exec 3>&-
    kill "$vehicle" 2>/dev/null || true
    vehicle=""
  fi
  wait 2>/dev/null || true
}

# A run that gave up early: its program is ended so that xvfb-run tidies up.
endQuietly() {
  kill -TERM "$1" 2>/dev/null || true
  wait 2>/dev/null || true
}

[[ -x "$program" ]] || { echo "no program at $program: build it first" >&2; exit 1; }
# One run a copy of this script, all seven side by side: each figure is the
# CPU time of its own process (and its own X server), which the few per cent
# the others take do not change, so the pass waits out one stretch instead of
# seven. The rows print in a fixed order once all are done.
if [[ -n "${SORVANE_IDLE_MODE:-}" ]]; then
  measure "$SORVANE_IDLE_MODE"
  exit 0
fi
modes=(offscreen xvfb xvfb-hidden xvfb-fly xvfb-fly-vehicle xvfb-main-vehicle xvfb-comm-vehicle)
for mode in "${modes[@]}"; do
  SORVANE_IDLE_MODE="$mode" bash "${BASH_SOURCE[0]}" >"$work/$mode.rows" &
  programs+=("$!")
done
wait
# The MAVLink Communications screen beside the Main Screen, both linked to a
# vehicle in the same stretch: the Main Screen's share over the screen's.
main="$(awk -F '\t' '$2 ~ /^Idle CPU/ { print $3; exit }' "$work/xvfb-main-vehicle.rows")"
for mode in "${modes[@]}"; do
  if [[ "$mode" == xvfb-comm-vehicle ]]; then
    awk -F '\t' -v OFS='\t' -v main="$main" '
      $2 ~ /^Idle CPU/ && main ~ /^[0-9]/ && $3 ~ /^[0-9]/ {
        $4 = main " Main Screen"
        $5 = ($3 + 0 > 0) ? sprintf("%.2f", (main + 0) / ($3 + 0)) : "-"
      }
      { print }' "$work/$mode.rows"
  else
    cat "$work/$mode.rows"
  fi
done
